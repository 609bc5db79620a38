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
      browser_(band::BandBrowserLayout()) {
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
  const size_t n = browser_lines_.size();
  std::string count = std::to_string(n) + (n == 1 ? " station" : " stations");
  if (marks_.first > 0) count += ", from " + std::to_string(marks_.first + 1);
  if (!dial_hz_) return count;
  const std::string tuning =
      "RX " + FormatRfFrequency(*dial_hz_, rx_hz_) + "  TX " + FormatRfFrequency(*dial_hz_, tx_hz_);
  const size_t columns = static_cast<size_t>(browser_.layout().width / 8);
  if (tuning.size() + 2 + count.size() <= columns) return tuning + "  " + count;
  // The count first, the tuning as far as it goes: what the list holds is its own news.
  return (count + "  " + tuning).substr(0, columns);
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
  RefreshLines();
  // The panel below the waterfall is drawn again only when what it shows changed: a
  // new waterfall line alone leaves it as it is.
  std::string status = Status();
  band::BrowserMarks marks = marks_;
  // Whatever the F5 label says: the carrier may be on while a CQ's tail or a Morse ID
  // still goes out unkeyed.
  if (on_air_) marks.badge = kOnAir;
  const bool same_below = below_drawn_ && rx_hz_ == below_rx_hz_ && status == below_status_ &&
                          marks == below_marks_ && SameLines(browser_lines_, below_lines_);
  if (same_below) return picture_.Compose(waterfall_, nullptr);
  browser_.Draw(browser_lines_, rx_hz_, status, marks);
  below_drawn_ = true;
  below_rx_hz_ = rx_hz_;
  below_status_ = std::move(status);
  below_marks_ = std::move(marks);
  below_lines_ = browser_lines_;
  return picture_.Compose(waterfall_, &browser_.image());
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

void BandMonitor::SetCallsign(std::string callsign) {
  marks_.callsign = std::move(callsign);
  dirty_ = true;
}

void BandMonitor::RefreshLines() {
  browser_lines_.clear();
  for (const band::BankChannel* c : bank_.channels()) browser_lines_.push_back({c->centre_hz, c->text});
  KeepListInView();
}

void BandMonitor::KeepListInView() {
  const int count = static_cast<int>(browser_lines_.size());
  const int page = browser_.capacity();
  if (marks_.cursor >= 0) {
    marks_.cursor = std::clamp(marks_.cursor, 0, std::max(0, count - 1));
    if (count == 0) marks_.cursor = list_focus_ ? 0 : -1;
    if (marks_.cursor < marks_.first) marks_.first = marks_.cursor;
    if (marks_.cursor >= marks_.first + page) marks_.first = marks_.cursor - page + 1;
  }
  marks_.first = std::clamp(marks_.first, 0, std::max(0, count - page));
}

int BandMonitor::ListLineAt(int x, int y) {
  const band::BandClick click = band::ClickAt(waterfall_, browser_, x, y);
  return click.kind == band::BandClick::kBrowserLine ? click.line : -1;
}

bool BandMonitor::ScrollAt(int x, int y, int rows) {
  std::lock_guard lock(bank_mutex_);
  const int waterfall_height = waterfall_.height();
  if (x < band::kBandViewX || x >= band::kWindowWidth || y < waterfall_height ||
      y >= band::kWindowHeight) {
    return false;
  }
  RefreshLines();
  const int count = static_cast<int>(browser_lines_.size());
  const int page = browser_.capacity();
  // The wheel away from the operator shows the lines above.
  marks_.first = std::clamp(marks_.first - rows, 0, std::max(0, count - page));
  // The cursor stays in sight, or it would pull the list back at once.
  if (marks_.cursor >= 0) marks_.cursor = std::clamp(marks_.cursor, marks_.first, marks_.first + page - 1);
  KeepListInView();
  dirty_ = true;
  return true;
}

void BandMonitor::SetListFocus(bool on) {
  list_focus_ = on;
  std::lock_guard lock(bank_mutex_);
  RefreshLines();
  // The cursor starts on the line RX is tuned to, or at the top of what is in view.
  if (on) {
    marks_.cursor = marks_.first;
    for (size_t i = 0; i < browser_lines_.size(); ++i) {
      if (std::fabs(browser_lines_[i].freq_hz - rx_hz_) <= 1.0) marks_.cursor = static_cast<int>(i);
    }
  } else {
    marks_.cursor = -1;
  }
  KeepListInView();
  dirty_ = true;
}

void BandMonitor::MoveListCursor(int lines) {
  if (!list_focus_) return;
  std::lock_guard lock(bank_mutex_);
  RefreshLines();
  const long moved = static_cast<long>(std::max(marks_.cursor, 0)) + lines;
  marks_.cursor = static_cast<int>(std::clamp<long>(moved, 0, std::max<long>(0, static_cast<long>(browser_lines_.size()) - 1)));
  KeepListInView();
  dirty_ = true;
}

std::optional<double> BandMonitor::ListCursorStation() {
  std::lock_guard lock(bank_mutex_);
  if (marks_.cursor < 0 || static_cast<size_t>(marks_.cursor) >= browser_lines_.size()) return {};
  return browser_lines_[static_cast<size_t>(marks_.cursor)].freq_hz;
}

bool BandMonitor::SelectFrom(int x, int y) {
  std::lock_guard lock(bank_mutex_);
  const int line = ListLineAt(x, y);
  marks_.select_from = marks_.select_to = line;
  dirty_ = true;
  return line >= 0;
}

void BandMonitor::SelectTo(int x, int y) {
  std::lock_guard lock(bank_mutex_);
  if (marks_.select_from < 0) return;
  // Past the last line drawn, the drag holds the last one it reached.
  const int line = ListLineAt(x, y);
  if (line >= 0 && line != marks_.select_to) {
    marks_.select_to = line;
    dirty_ = true;
  }
}

void BandMonitor::ClearSelection() {
  std::lock_guard lock(bank_mutex_);
  if (marks_.select_from < 0) return;
  marks_.select_from = marks_.select_to = -1;
  dirty_ = true;
}

std::string BandMonitor::SelectedText() {
  std::lock_guard lock(bank_mutex_);
  if (marks_.select_from < 0) return {};
  const int low = std::min(marks_.select_from, marks_.select_to);
  const int high = std::max(marks_.select_from, marks_.select_to);
  std::string text;
  for (int i = low; i <= high && static_cast<size_t>(i) < browser_lines_.size(); ++i) {
    if (!text.empty()) text.push_back('\n');
    text += band::LineForCopy(browser_lines_[static_cast<size_t>(i)], browser_.text_columns());
  }
  return text;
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
