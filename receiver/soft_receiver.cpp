// Readings go through the detector and the trellis one at a time, so that carrier
// detect is recorded for each symbol before any character ending there is given.
#include "receiver/soft_receiver.h"

#include <algorithm>
#include <numbers>

#include "link/contract.h"

namespace kavel {
namespace {

// As the terminal's receiver: text never holds this many steady symbols in a row,
// and an idle or keyed-up transmitter sends reversals.
constexpr int kCarrierRun = 18;

constexpr double kSymbolRate =
    static_cast<double>(kModemSampleRate) / static_cast<double>(kAudioSamplesPerSymbol);

// The signal detector judges a weak signal by its symbol-to-symbol changes, which
// carry twice the noise of a reading against the reference, and now and then lets a
// weak station go mid-over. Its word is taken once this many readings since the
// point it names look like noise against the reference: the squared mean size along
// it over their mean power is about 1/pi on noise (through the channel filter 99 % of
// noise's 24-symbol windows stay below 0.52) and for a station at -11 dB key-down in
// 2500 Hz 99 % of windows lie above 0.57.
constexpr size_t kJudgeSymbols = 24;
constexpr double kSignalShare = 0.55;

}  // namespace

SoftReceiver::SoftReceiver(const Alphabet& alphabet, Config config, CharSink sink)
    : SoftReceiver(alphabet, config,
                   MarkedCharSink([sink = std::move(sink)](uint8_t c, uint64_t) { sink(c); })) {}

SoftReceiver::SoftReceiver(const Alphabet& alphabet, Config config, MarkedCharSink sink)
    : config_(config),
      sink_(std::move(sink)),
      detector_(config.detector),
      trellis_(alphabet, config.trellis,
               [this](uint8_t c, uint64_t symbol) { Deliver(c, symbol); }),
      dcd_at_(config.trellis.decision_depth + config.detector.lookahead + config.hold_symbols + 1,
              false) {}

void SoftReceiver::reset() {
  detector_.reset();
  trellis_.reset();
  std::fill(dcd_at_.begin(), dcd_at_.end(), false);
  symbols_ = 0;
  steady_run_ = 0;
  reversal_run_ = 0;
  plain_reversal_run_ = 0;
  dcd_ = false;
  signal_ = false;
  rule_opened_at_ = 0;
  held_.clear();
  last_ = {};
  along_.fill(0);
  power_.fill(0);
  gone_pending_ = false;
  gone_from_ = 0;
  kept_at_ = 0;
}

void SoftReceiver::Flush() {
  // The detector's look-ahead holds the last symbols' metrics: the trellis reads them
  // against what came after them, then gives all it holds.
  metrics_.resize(detector_.held());
  metrics_.resize(detector_.Drain(metrics_));
  trellis_.process(metrics_);
  trellis_.Flush();
  JudgeGone(/*at_end=*/true);
  // The recording has ended. What the rules alone opened on, and the detector never
  // took for a signal, goes unshown as it would have at the end of its hold; the rest
  // was a signal's, which nothing more can doubt.
  if (config_.hold_symbols > 0 && dcd_ && !signal_) CloseSince(rule_opened_at_);
  ReleaseHeld(/*all=*/true);
  reset();
}

void SoftReceiver::SignalCame() noexcept {
  signal_ = true;
  gone_pending_ = false;
  kept_at_ = 0;
}

void SoftReceiver::OpenCarrierDetect() noexcept {
  if (!dcd_) rule_opened_at_ = symbols_ + 1;
  dcd_ = true;
  RestartCarrierRuns();
}

void SoftReceiver::SignalWent(uint32_t gone_symbols) noexcept {
  // The detector counts from its reading of the first symbol the signal did not
  // send; the last one it did send ends up to a symbol after that reading.
  const uint64_t back = std::min<uint64_t>(gone_symbols, symbols_);
  gone_from_ = symbols_ - back + 2;
  gone_pending_ = true;
  kept_at_ = 0;
  JudgeGone();
}

void SoftReceiver::CloseGone(uint64_t since) noexcept {
  gone_pending_ = false;
  signal_ = false;
  CloseSince(since);
  dcd_ = false;
  RestartCarrierRuns();
}

void SoftReceiver::JudgeGone(bool at_end) noexcept {
  if (!gone_pending_) return;
  // A steady carrier (a postamble) holds to the reference like text, but it is no
  // signal by the terminal's rule: nothing after it is read.
  if (steady_run_ >= kCarrierRun) {
    CloseGone(std::max(gone_from_, symbols_ + 1 - static_cast<uint64_t>(steady_run_)));
    return;
  }
  // The detector's word stands unless the signal held for a window after the point
  // it names and for a window more: noise now and then looks like a signal for one
  // window, seldom for two.
  const bool kept_long = kept_at_ > 0 && symbols_ >= kept_at_ + kJudgeSymbols;
  if (at_end && !kept_long) {
    CloseGone(gone_from_);
    return;
  }
  const uint64_t since = symbols_ + 1 >= gone_from_ ? symbols_ + 1 - gone_from_ : 0;
  if (since < kJudgeSymbols) return;
  // Once kept, the newest window is judged again with each reading.
  const size_t n = kept_at_ > 0 ? kJudgeSymbols
                                : static_cast<size_t>(std::min<uint64_t>(since, kKeepWindow));
  double along = 0, power = 0;
  for (size_t k = 0; k < n; ++k) {
    const size_t at = (symbols_ - 1 - k) % kKeepWindow;
    along += along_[at];
    power += power_[at];
  }
  if (along * along < kSignalShare * static_cast<double>(n) * power) {
    CloseGone(kept_long ? symbols_ + 1 - n : gone_from_);
  } else if (kept_at_ == 0) {
    kept_at_ = symbols_;
  }
}

double SoftReceiver::offset_hz() const noexcept {
  // The phase falls from symbol to symbol when the carrier lies above.
  return -detector_.turn() * kSymbolRate / (2 * std::numbers::pi);
}

void SoftReceiver::Retuned(double hz) noexcept {
  // Readings turn that much less a symbol from now on.
  detector_.Retuned(-2 * std::numbers::pi * hz / kSymbolRate);
}

void SoftReceiver::RestartCarrierRuns() noexcept {
  steady_run_ = 0;
  reversal_run_ = 0;
  plain_reversal_run_ = 0;
}

void SoftReceiver::CloseSince(uint64_t symbol) noexcept {
  const uint64_t oldest = symbols_ >= dcd_at_.size() ? symbols_ - dcd_at_.size() + 1 : 1;
  for (uint64_t s = std::max(symbol, oldest); s <= symbols_; ++s) dcd_at_[(s - 1) % dcd_at_.size()] = false;
}

void SoftReceiver::ReleaseHeld(bool all) {
  size_t gone = 0;
  for (const Held& h : held_) {
    if (!all && h.symbol + config_.hold_symbols > symbols_) break;
    if (dcd_at_[(h.symbol - 1) % dcd_at_.size()]) sink_(h.c, h.symbol);
    ++gone;
  }
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(gone));
}

void SoftReceiver::process(std::span<const std::complex<float>> centres) {
  for (const auto& x : centres) {
    SoftSymbol soft;
    detector_.process(std::span(&x, 1), std::span(&soft, 1));
    last_ = soft;
    const bool was_open = dcd_;
    CountCarrier(soft);
    if (dcd_ && !was_open) rule_opened_at_ = symbols_ + 1;
    // Opened by the rules on what the detector has not taken for a signal within
    // a hold: noise, and nothing read since the opening shows.
    if (config_.hold_symbols > 0 && dcd_ && !signal_ &&
        symbols_ + 1 - rule_opened_at_ >= config_.hold_symbols) {
      dcd_ = false;
      CloseSince(rule_opened_at_);
    }
    along_[symbols_ % kKeepWindow] = soft.along;
    power_[symbols_ % kKeepWindow] = std::norm(x);
    dcd_at_[symbols_ % dcd_at_.size()] = dcd_ || signal_;
    ++symbols_;
    JudgeGone();
    // The detector's metrics come its look-ahead late; the trellis counts from the
    // first, so its symbols are the readings' own.
    if (symbols_ > config_.detector.lookahead) trellis_.process(std::span(&soft.metric, 1));
    if (config_.hold_symbols > 0) ReleaseHeld(/*all=*/false);
  }
}

void SoftReceiver::CountCarrier(const SoftSymbol& soft) {
  if (soft.steady) {
    reversal_run_ = 0;
    if (steady_run_ < kCarrierRun && ++steady_run_ == kCarrierRun) dcd_ = false;
  } else {
    steady_run_ = 0;
    if (reversal_run_ < kCarrierRun && ++reversal_run_ == kCarrierRun) dcd_ = true;
  }
  if (soft.plain_steady) {
    plain_reversal_run_ = 0;
  } else if (plain_reversal_run_ < kCarrierRun && ++plain_reversal_run_ == kCarrierRun) {
    dcd_ = true;
  }
}

void SoftReceiver::Deliver(uint8_t c, uint64_t symbol) {
  if (config_.squelch_bypass) {
    sink_(c, symbol);
    return;
  }
  if (config_.hold_symbols > 0) {
    held_.push_back({c, symbol});
    return;
  }
  // symbol counts from 1; the trellis gives nothing older than its depth.
  if (dcd_at_[(symbol - 1) % dcd_at_.size()]) sink_(c, symbol);
}

}  // namespace kavel
