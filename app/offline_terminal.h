// A whole terminal driven offline by a modem core, for the WAV tools and the
// benchmarks: no window, no serial line, no real-time pacing. The two are joined by a
// LocalModem: the modem's phase bytes go through the link's own handler into the ring
// and the receiver; the handler's packet bytes go straight back into the modem. Text is
// sent through the same file pump as F9. Each OfflineTerminal owns its terminal, so
// several can run side by side.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "modem/local_modem.h"
#include "link/signal_report.h"
#include "modem/modem_core.h"
#include "modem/signal_sense.h"
#include "platform/program_dir.h"

namespace kavel {

class Terminal;

struct OfflineSettings {
  double freq_hz = 1000.0;  // receive (and, with NET on, transmit) frequency
  bool afc = false;
  bool ascii = false;         // the 7-bit ASCII framing in place of varicode
  bool no_squelch = false;    // show received characters while carrier detect is off
  size_t matched_length = 0;  // the modem's receive filter length (0: its default)
  // A signal detector beside the modem tells carrier detect when a signal is there and
  // AFC where a carrier near RX lies; off: the receiver's own rules alone, as with a box.
  bool signal_sense = true;
};

class OfflineTerminal {
 public:
  // Each received character as the log sees it (raw bytes).
  using CharSink = std::function<void(uint8_t)>;
  // Transmit audio, 8000 Hz, handed out a block at a time; false stops the run.
  using AudioSink = std::function<bool(std::span<const float>)>;

  OfflineTerminal();
  ~OfflineTerminal();

  // Builds a terminal on a screen in memory and a file system whose "KAVEL.LOG" goes
  // to `received`, loads the alphabet (current directory, then beside the program)
  // and applies `settings` with logging on. False with a one-line reason.
  bool Start(const OfflineSettings& settings, const std::string& program_dir, CharSink received,
             std::string* error);

  // Demodulates 8000 Hz audio through the modem and the terminal's receiver.
  void Receive(std::span<const float> audio);
  // The audio has ended: shows what the terminal still holds back for the detector.
  void Finish();

  // Keys the transmitter, sends text as F9 sends a file (line ends as they stand,
  // no echo, no automatic line break), unkeys, and runs the modem until the carrier
  // is off again, handing the audio to `out`: `lead` symbol periods of silence first
  // and `tail` after. The receive side hears silence meanwhile. False when `out`
  // refused audio.
  bool Transmit(std::string_view text, const AudioSink& out, int lead = 8, int tail = 8);

  ModemCore& core() { return modem_->core(); }
  // The signal detector beside the modem (it runs when signal_sense is on).
  const SignalSense& sense() const { return *sense_; }
  // The terminal itself, once started.
  Terminal& terminal();

 private:
  struct Impl;
  bool RunPeriods(int periods, const AudioSink& out);
  // One block of the audio clock: the detector, then the modem and the terminal.
  void Step(std::span<const float> rx, std::span<float> tx);

  std::unique_ptr<Impl> impl_;
  std::unique_ptr<LocalModem> modem_;
  std::unique_ptr<SignalSense> sense_;
  SignalReport report_;
  bool sensing_ = false;
};

}  // namespace kavel
