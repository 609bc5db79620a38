// The band view beside the terminal's screen: the embedded modem's receive audio is
// fed in from the modem's thread; on the main thread the channel bank turns it into
// the stations found and each one's text, and its spectrum lines into the waterfall
// with RX and TX marked; the browser lists the stations with their latest text, and
// an ON AIR mark shows whenever the carrier may be on. A click or Up/Down is answered
// from the stations found. The bank runs on a thread of its own, so however many
// stations it follows (and however fast a recording plays) the terminal's own
// receiver is never held up by it; the rest runs on the main thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "alphabet/alphabet.h"
#include "band/band_view.h"
#include "band/browser_view.h"
#include "band/channel_bank.h"
#include "band/waterfall.h"
#include "terminal/band.h"
#include "platform/platform.h"

namespace kavel {

class BandMonitor : public SidePanel, public Band {
 public:
  // alphabet is the one the browser's receivers read varicode with; not owned.
  explicit BandMonitor(const Alphabet* alphabet);
  ~BandMonitor() override;
  BandMonitor(const BandMonitor&) = delete;
  BandMonitor& operator=(const BandMonitor&) = delete;

  // Receive audio at 8000 Hz, as the modem hears it; safe from any one thread.
  void Feed(std::span<const float> audio);
  // The view has no audio to show (a modem on a serial port); says why in one line.
  void SetNoAudio(std::string why);
  // The rig's dial in Hz, for the RF frequency of RX and TX; called from the main thread.
  void SetDial(std::function<std::optional<double>()> dial) { dial_ = std::move(dial); }

  // SidePanel.
  int width() const override { return band::kBandViewWidth; }
  bool Update() override;
  const uint32_t* pixels() const override { return picture_.image().pixels().data(); }
  void TakeChange(PanelChange* change) override { picture_.TakeChange(change); }
  // The RF frequency of RX while a rig gives its dial, and ON AIR while on the air.
  std::string TitleDetail() const override;

  // Band.
  std::optional<double> TuneAt(int x, int y) override;
  std::optional<double> NextStation(double from_hz, int direction) override;
  void ShowTuning(double rx_hz, double tx_hz, bool on_air) override;
  bool ScrollAt(int x, int y, int rows) override;
  void SetListFocus(bool on) override;
  void MoveListCursor(int lines) override;
  std::optional<double> ListCursorStation() override;
  bool SelectFrom(int x, int y) override;
  void SelectTo(int x, int y) override;
  void ClearSelection() override;
  std::string SelectedText() override;

  // The operator's callsign, whose lines stand out in the list.
  void SetCallsign(std::string callsign);

 private:
  // The bank's thread: runs what was fed through the bank, a spectrum line at a time.
  void Work();
  // The status line over the browser: how many stations it lists, and the tuning in
  // RF terms when the rig says its dial.
  std::string Status() const;
  // The list line under window pixel (x, y), or -1.
  int ListLineAt(int x, int y);
  // The stations as the bank has them now, in browser_lines_ (bank_mutex_ held): the
  // list's keys and wheel act on the list as it stands, also where no frame has
  // drawn it lately (a headless run draws only its screenshot).
  void RefreshLines();
  // Keeps the first line drawn and the cursor inside the list, the cursor in view.
  void KeepListInView();

  std::mutex fed_mutex_;
  std::condition_variable fed_signal_;
  std::vector<float> fed_;  // under fed_mutex_
  bool stopping_ = false;   // under fed_mutex_

  // The bank and the waterfall its lines feed, shared by the bank's thread and the
  // main thread.
  std::mutex bank_mutex_;
  band::ChannelBank bank_;
  band::Waterfall waterfall_;
  std::atomic<bool> changed_{true};  // by the bank's thread: something new to draw
  band::BrowserView browser_;
  // What the browser under the waterfall was last drawn from (its ON AIR mark
  // among the marks), to draw it again only when that changed.
  std::vector<band::BrowserLine> below_lines_;
  std::string below_status_;
  band::BrowserMarks below_marks_;
  double below_rx_hz_ = 0;
  bool below_drawn_ = false;
  band::BandViewPicture picture_;
  std::vector<band::BrowserLine> browser_lines_;  // as last drawn, for clicks

  std::function<std::optional<double>()> dial_;
  std::optional<double> dial_hz_;
  std::string no_audio_;
  double rx_hz_ = -1;
  double tx_hz_ = -1;
  bool on_air_ = false;
  bool dirty_ = true;
  band::BrowserMarks marks_;  // the list's scrolling, cursor and selection
  bool list_focus_ = false;
  std::thread worker_;  // last: it starts once everything it uses exists
};

}  // namespace kavel
