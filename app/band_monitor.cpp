// The band view: the bank's thread takes what the modem has fed, a spectrum line's
// worth at a time, adding waterfall rows and following the stations; on the main
// thread a frame composes the picture only when something in it changed.
#include "app/band_monitor.h"

#include <algorithm>
#include <cmath>

#include "link/contract.h"
#include "link/frequency_text.h"
#include "receiver/afc.h"
#include "rig/rf_frequency.h"

namespace kavel {

namespace {

// A click this close to a station's centre tunes to the centre itself.
constexpr double kSnapHz = 30.0;
// More fed audio than this waiting (the bank's thread held up) is dropped, oldest first.
constexpr size_t kMostFed = kModemSampleRate * 4;
// What the bank's thread runs between two looks by the main thread: one spectrum line.
constexpr size_t kWorkChunk = 512;
constexpr uint32_t kOnAirBackground = 0xAA0000;
constexpr uint32_t kOnAirText = 0xFFFFFF;
constexpr std::string_view kOnAir = "ON AIR";

bool SameLines(const std::vector<band::BrowserLine>& a, const std::vector<band::BrowserLine>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const band::BrowserLine& x, const band::BrowserLine& y) {
                      return x.freq_hz == y.freq_hz && x.text == y.text;
                    });
}

band::LineGeometry GeometryOf(const band::Spectrum& spectrum) {
  return {spectrum.frequency(0), spectrum.bin_hz(), spectrum.bins()};
}

}  // namespace

BandMonitor::BandMonitor(const Alphabet* alphabet)
    : bank_(alphabet),
      waterfall_(band::BandWaterfallLayout(), GeometryOf(bank_.spectrum())),
      browser_(band::BandBrowserLayout()),
      below_(browser_.image().width(), browser_.image().height()) {
  // Called inside bank_.process, with bank_mutex_ held.
  bank_.SetLineSink([this](std::span<const float> line, float floor) {
    waterfall_.process(line, floor);
    changed_.store(true, std::memory_order_release);
  });
  worker_ = std::thread(&BandMonitor::Work, this);
}

BandMonitor::~BandMonitor() {
  {
    std::lock_guard lock(fed_mutex_);
    stopping_ = true;
  }
  fed_signal_.notify_all();
  worker_.join();
}

void BandMonitor::Work() {
  std::vector<float> taken;
  for (;;) {
    {
      std::unique_lock lock(fed_mutex_);
      fed_signal_.wait(lock, [this] { return stopping_ || !fed_.empty(); });
      if (stopping_) return;
      taken.swap(fed_);
      fed_.clear();
    }
    for (size_t at = 0; at < taken.size(); at += kWorkChunk) {
      const size_t n = std::min(kWorkChunk, taken.size() - at);
      std::lock_guard lock(bank_mutex_);
      const uint64_t before = bank_.revision();
      bank_.process(std::span<const float>(taken).subspan(at, n));
      if (bank_.revision() != before) changed_.store(true, std::memory_order_release);
    }
    taken.clear();
  }
}

void BandMonitor::Feed(std::span<const float> audio) {
  bool worth_waking = false;
  {
    std::lock_guard lock(fed_mutex_);
    fed_.insert(fed_.end(), audio.begin(), audio.end());
    if (fed_.size() > kMostFed) {
      fed_.erase(fed_.begin(), fed_.begin() + static_cast<std::ptrdiff_t>(fed_.size() - kMostFed));
    }
    // A spectrum line's worth at a time: the bank's thread wakes 15 times a second,
    // not once for every span the modem hands over.
    worth_waking = fed_.size() >= kWorkChunk;
  }
  if (worth_waking) fed_signal_.notify_one();
}

void BandMonitor::SetNoAudio(std::string why) {
  no_audio_ = std::move(why);
  dirty_ = true;
}

void BandMonitor::ShowTuning(double rx_hz, double tx_hz, bool on_air) {
  if (rx_hz != rx_hz_ || tx_hz != tx_hz_) {
    rx_hz_ = rx_hz;
    tx_hz_ = tx_hz;
    std::lock_guard lock(bank_mutex_);
    waterfall_.SetMarkers(rx_hz, tx_hz);
    dirty_ = true;
  }
  if (on_air != on_air_) {
    on_air_ = on_air;
    dirty_ = true;
  }
}

std::string BandMonitor::Status() const {
  if (!no_audio_.empty()) return no_audio_;
  if (dial_hz_) {
    return "RX " + FormatRfFrequency(*dial_hz_, rx_hz_) + "  TX " + FormatRfFrequency(*dial_hz_, tx_hz_);
  }
  const size_t n = browser_lines_.size();
  return std::to_string(n) + (n == 1 ? " station" : " stations") + " in the band";
}

std::string BandMonitor::TitleDetail() const {
  std::string detail = dial_hz_ ? "RX " + FormatRfFrequency(*dial_hz_, rx_hz_) : "";
  if (on_air_) detail += detail.empty() ? "ON AIR" : "  ON AIR";
  return detail;
}

bool BandMonitor::Update() {
  if (dial_) {
    const std::optional<double> dial = dial_();
    if (dial != dial_hz_) {
      dial_hz_ = dial;
      dirty_ = true;
    }
  }
  if (changed_.exchange(false, std::memory_order_acq_rel)) dirty_ = true;
  if (!dirty_) return false;
  dirty_ = false;
  std::lock_guard lock(bank_mutex_);
  browser_lines_.clear();
  for (const band::BankChannel* c : bank_.channels())
    browser_lines_.push_back({c->centre_hz, c->text});
  // The panel below the waterfall is drawn again only when what it shows changed: a
  // new waterfall line alone leaves it as it is.
  std::string status = Status();
  const bool same_below = below_drawn_ && rx_hz_ == below_rx_hz_ && on_air_ == below_on_air_ &&
                          status == below_status_ && SameLines(browser_lines_, below_lines_);
  if (same_below) return picture_.Compose(waterfall_, nullptr);
  browser_.Draw(browser_lines_, rx_hz_, status);
  below_.Blit(browser_.image(), 0, 0);
  if (on_air_) {
    // Whatever the F5 label says: the carrier may be on while a CQ's tail or a
    // Morse ID still goes out unkeyed.
    const int w = static_cast<int>(kOnAir.size()) * 8 + 8;
    const int x = below_.width() - w - 2;
    below_.FillRect(x, 1, w, 10, kOnAirBackground);
    below_.Text(x + 4, 2, kOnAir, kOnAirText);
  }
  below_drawn_ = true;
  below_rx_hz_ = rx_hz_;
  below_on_air_ = on_air_;
  below_status_ = std::move(status);
  below_lines_ = browser_lines_;
  return picture_.Compose(waterfall_, &below_);
}

std::optional<double> BandMonitor::TuneAt(int x, int y) {
  std::lock_guard lock(bank_mutex_);
  const band::BandClick click = band::ClickAt(waterfall_, browser_, x, y);
  if (click.kind == band::BandClick::kBrowserLine) {
    if (click.line < 0 || static_cast<size_t>(click.line) >= browser_lines_.size()) return {};
    return browser_lines_[static_cast<size_t>(click.line)].freq_hz;
  }
  if (click.kind != band::BandClick::kWaterfall) return {};
  if (const band::Station* s = bank_.finder().Nearest(click.hz, kSnapHz)) return s->centre_hz;
  return KeepInTuningRange(click.hz);
}

std::optional<double> BandMonitor::NextStation(double from_hz, int direction) {
  std::lock_guard lock(bank_mutex_);
  const double sense = direction > 0 ? 1.0 : -1.0;
  std::optional<double> best;
  double best_distance = 0;
  // Half a hertz of slack: the station RX sits on is not the next one.
  for (const band::Station& s : bank_.finder().stations()) {
    const double distance = (s.centre_hz - from_hz) * sense;
    if (distance > 0.5 && (!best || distance < best_distance)) {
      best = s.centre_hz;
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace kavel
