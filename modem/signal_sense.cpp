// The detector's front end is the modem's own (mixer, channel filter, symbol
// synchroniser); the judging works on one window of symbols, recounted whole each
// symbol so that nothing drifts. Signs: the baseband turns backwards when the carrier
// lies above the receive frequency, so an offset f turns a symbol's phase change by
// -2 pi f T, and the squared changes by twice that.
#include "modem/signal_sense.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "dsp/nco.h"
#include "dsp/taps.h"

namespace kavel {
namespace {

constexpr double kSymbolS = 256.0 / 8000.0;   // one symbol, 32 ms
constexpr size_t kTurnLag = 4;                // baseband samples the coarse turn spans
constexpr double kTurnLagS = kTurnLag * 16.0 / 8000.0;
constexpr double kFold = 1.0 / (2.0 * kSymbolS);  // the fine offset repeats every 15.625 Hz
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Where the agreement of the changes is counted from when a signal goes: halfway
// between noise (0) and a weak signal's.
constexpr double kGoneAgreement = 0.4;
// And the share of a signal's mean symbol power below which a symbol is not its.
constexpr double kGonePower = 0.25;

// How far off the channel filter still passes both tones of a preamble.
constexpr double kChannelPreambleHz = taps::kChannelRolloff * kFold;
// What a preamble must dip beyond the open setting through the channel filter: a
// neighbour's lone tone 40 Hz off, 10 dB up, reached 0.3 once in 32 runs of 10 s.
constexpr double kChannelExtraDip = 0.15;

double WordHz(uint32_t word) { return word * 8000.0 / 16777216.0; }

std::complex<double> Turn(double radians) { return std::polar(1.0, radians); }

const SignalSense::Config& Checked(const SignalSense::Config& c) {
  if (c.window_symbols < 16 || c.window_symbols > SignalSense::kMaxWindow)
    throw std::invalid_argument("window must be 16 to 64 symbols");
  if (!(c.close_coherence >= 0 && c.close_coherence <= c.open_coherence && c.open_coherence <= 1))
    throw std::invalid_argument("coherence thresholds must satisfy 0 <= close <= open <= 1");
  if (!(c.keep_reversals >= 0 && c.keep_reversals <= c.open_reversals && c.open_reversals <= 1))
    throw std::invalid_argument("reversal shares must satisfy 0 <= keep <= open <= 1");
  if (!(c.open_spread >= 0 && c.open_spread <= c.keep_spread))
    throw std::invalid_argument("power spreads must satisfy 0 <= open <= keep");
  if (!(c.close_steadiness >= 0 && c.close_steadiness <= c.open_steadiness &&
        c.open_steadiness <= 1))
    throw std::invalid_argument("steadiness thresholds must satisfy 0 <= close <= open <= 1");
  if (!(c.keep_dip >= 0 && c.keep_dip <= c.open_dip && c.open_dip <= 1))
    throw std::invalid_argument("power dips must satisfy 0 <= keep <= open <= 1");
  if (c.open_windows < 1) throw std::invalid_argument("open windows must be at least 1");
  if (!(c.min_capture_hz >= 0 && c.min_capture_hz <= c.max_capture_hz && c.max_capture_hz < 31))
    throw std::invalid_argument("capture range must satisfy 0 <= min <= max < 31 Hz");
  return c;
}

}  // namespace

SignalSense::SignalSense(uint32_t freq_word, Config config)
    : config_(Checked(config)),
      demod_(),  // the channel filter, as the main receiver's
      word_(freq_word & nco::kPhaseMask) {
  demod_.set_freq_word(word_);
  const std::vector<float> preamble_taps = taps::LowPass(taps::kCaptureCutoffHz);
  preamble_view_.reset(new SignalSense(word_, config_, preamble_taps));
}

SignalSense::SignalSense(uint32_t freq_word, const Config& config, std::span<const float> taps)
    : config_(config), demod_(taps), word_(freq_word & nco::kPhaseMask) {
  demod_.set_freq_word(word_);
}

void SignalSense::reset(uint32_t freq_word) noexcept {
  if (preamble_view_) preamble_view_->reset(freq_word);
  preamble_now_ = false;
  preamble_hz_ = 0;
  demod_.reset();
  sync_.reset();
  word_ = freq_word & nco::kPhaseMask;
  demod_.set_freq_word(word_);
  std::fill(std::begin(last_square_), std::end(last_square_), std::complex<float>{});
  turn_acc_ = {};
  power_acc_ = 0;
  samples_ = 0;
  last_symbol_ = {};
  mean_power_.fill(0);
  change_sq_.fill({});
  change_.fill({});
  change_size_.fill(0);
  turn_.fill({});
  power_.fill(0);
  slot_ = 0;
  filled_ = 0;
  coherence_ = 0;
  reversals_ = 0;
  spread_ = 1;
  offset_hz_ = 0;
  gone_symbols_ = 0;
  like_ = 0;
  present_ = false;
  changes_ = 0;
  captures_ = 0;
  captured_hz_ = 0;
  since_capture_ = 0;
  since_taken_ = 0;
}

void SignalSense::process(std::span<const float> audio, uint32_t freq_word) noexcept {
  if ((freq_word & nco::kPhaseMask) != word_) Retune(freq_word & nco::kPhaseMask);
  std::complex<float> out[17];
  std::complex<float> preamble[17];
  SignalSense& view = *preamble_view_;
  while (!audio.empty()) {
    const size_t n = std::min<size_t>(audio.size(), 256);
    const size_t got = demod_.process(audio.first(n), std::span(out));
    view.demod_.process(audio.first(n), std::span(preamble));
    for (size_t i = 0; i < got; ++i) {
      // The view first, so that each judgement here sees its readings to the same
      // instant, wherever the audio was cut.
      view.TakeBaseband(preamble[i]);
      TakeBaseband(out[i]);
    }
    audio = audio.subspan(n);
  }
}

void SignalSense::Retune(uint32_t freq_word) noexcept {
  if (preamble_view_) preamble_view_->Retune(freq_word);
  const double step = WordHz(freq_word) - WordHz(word_);
  word_ = freq_word;
  demod_.set_freq_word(word_);
  // AFC's small steps, turned out of what was measured below, leave the window as
  // good as it was; a capture's step (or a larger one) waits for readings after it.
  if (std::fabs(step) >= config_.min_capture_hz) since_capture_ = 0;
  if (std::fabs(step) > config_.max_capture_hz) {
    // Another station (a click, Up, Down): what was heard was not it. Quietly, as the
    // terminal that tuned away knows it no longer hears the old one.
    filled_ = 0;
    like_ = 0;
    present_ = false;
    return;
  }
  // What was measured at the old frequency, as if measured at the new one.
  const std::complex<double> change = Turn(kTwoPi * kSymbolS * step);
  const std::complex<double> change_sq = Turn(2 * kTwoPi * kSymbolS * step);
  const std::complex<double> turn = Turn(2 * kTwoPi * kTurnLagS * step);
  for (size_t k = 0; k < kMaxWindow; ++k) {
    change_[k] *= change;
    change_sq_[k] *= change_sq;
    turn_[k] *= turn;
  }
}

void SignalSense::TakeBaseband(std::complex<float> b) noexcept {
  // One sample at a time, so that each reading closes the turns of exactly the
  // samples its symbol spanned, wherever the audio was cut.
  uint8_t phase = 0;
  std::complex<float> reading;
  size_t read = 0;
  sync_.process(std::span(&b, 1), std::span(&phase, 1), std::span(&reading, 1), &read);
  const std::complex<float> square = b * b;
  turn_acc_ += std::complex<double>(square * std::conj(last_square_[kTurnLag - 1]));
  for (size_t k = kTurnLag - 1; k > 0; --k) last_square_[k] = last_square_[k - 1];
  last_square_[0] = square;
  power_acc_ += std::norm(std::complex<double>(b));
  ++samples_;
  if (read > 0) EndSymbol(reading);
}

void SignalSense::EndSymbol(std::complex<double> z) noexcept {
  // z: the synchroniser's own reading of the symbol at its centre, once a symbol
  // however long the sender's clock makes it.
  const std::complex<double> d = z * std::conj(last_symbol_);
  last_symbol_ = z;
  const double magnitude = std::abs(d);
  const std::complex<double> unit = magnitude > 0 ? d / magnitude : std::complex<double>{};
  change_[slot_] = unit;
  change_size_[slot_] = magnitude;
  change_sq_[slot_] = unit * unit;
  turn_[slot_] = turn_acc_;
  power_[slot_] = std::norm(z);
  mean_power_[slot_] = samples_ > 0 ? power_acc_ / static_cast<double>(samples_) : 0;
  power_acc_ = 0;
  samples_ = 0;
  turn_acc_ = {};
  slot_ = (slot_ + 1) % config_.window_symbols;
  if (filled_ < config_.window_symbols) ++filled_;
  ++since_capture_;
  ++since_taken_;
  Judge();
}

size_t SignalSense::Slot(size_t k, size_t m) const noexcept {
  // slot_ is where the next symbol goes, so the newest m end just before it.
  const size_t w = config_.window_symbols;
  return (slot_ + w - m + k) % w;
}

SignalSense::Measures SignalSense::Measure(size_t n) const noexcept {
  std::complex<double> change_sq = 0, turn = 0, change = 0;
  double power = 0, power_sq = 0, mean_power = 0;
  for (size_t k = 0; k < n; ++k) {
    const size_t at = Slot(k, n);
    change_sq += change_sq_[at];
    change += change_[at];
    mean_power += mean_power_[at];
    turn += turn_[at];
    power += power_[at];
    power_sq += power_[at] * power_[at];
  }
  Measures m;
  const double count = static_cast<double>(n);
  m.coherence = std::abs(change_sq) / count;
  const double centre_power = power / count;
  m.spread = centre_power > 0 ? power_sq / count / (centre_power * centre_power) - 1 : 1;
  m.steadiness = std::abs(change) / count;
  m.dip = power > 0 ? 1 - mean_power / power : 0;
  // The exact offset, folded; unfolded by the coarse one.
  const double fine = -std::arg(change_sq) / (2 * kTwoPi * kSymbolS);
  const double coarse = -std::arg(turn) / (2 * kTwoPi * kTurnLagS);
  m.offset_hz = fine + kFold * std::round((coarse - fine) / kFold);
  m.coarse_hz = coarse;
  // A run of reversals turns its plain changes by a half turn less the offset's turn,
  // which folds only every 31.25 Hz: within the capture range, one answer.
  m.reversal_hz = std::abs(change) > 0 ? -std::arg(-change) / (kTwoPi * kSymbolS) : 0;
  // Reversals: changes nearer a half turn than none once the offset's turn is undone.
  const std::complex<double> undo = Turn(kTwoPi * kSymbolS * m.offset_hz);
  double reversed = 0, all = 0;
  for (size_t k = 0; k < n; ++k) {
    const size_t at = Slot(k, n);
    all += change_size_[at];
    if (std::real(change_[at] * undo) < 0) reversed += change_size_[at];
  }
  m.reversals = all > 0 ? reversed / all : 0;
  return m;
}

uint32_t SignalSense::SymbolsGone() const noexcept {
  // Against the direction the oldest half agreed on: the end after the point where
  // the running excess over kGoneAgreement peaks is what the signal did not send.
  // A symbol far below the oldest half's power is taken for noise whatever its change:
  // noise agrees by chance a third of the time, which put the end a symbol or two late
  // and let a character decoded from it through.
  const size_t n = filled_;
  std::complex<double> early = 0;
  double early_power = 0;
  for (size_t k = 0; k < n / 2; ++k) {
    early += change_sq_[Slot(k, n)];
    early_power += power_[Slot(k, n)];
  }
  const double faint = early_power / static_cast<double>(std::max<size_t>(n / 2, 1)) * kGonePower;
  const std::complex<double> along = std::abs(early) > 0 ? std::conj(early) / std::abs(early) : 1.0;
  double run = 0, best = 0;
  size_t best_at = 0;
  for (size_t k = 0; k < n; ++k) {
    const size_t at = Slot(k, n);
    const double agree = power_[at] >= faint ? std::real(change_sq_[at] * along) : 0.0;
    run += agree - kGoneAgreement;
    if (run > best) {
      best = run;
      best_at = k + 1;
    }
  }
  return static_cast<uint32_t>(n - best_at);
}

bool SignalSense::ViewKeepsPreamble(size_t n) const noexcept {
  // Over what was sent since the signal was taken, as the channel's own keeping.
  const SignalSense& view = *preamble_view_;
  if (view.filled_ < n / 2) return false;
  const Measures m = view.Measure(std::clamp(since_taken_ + n / 2, n / 2, view.filled_));
  return m.spread <= config_.keep_spread && m.steadiness >= config_.close_steadiness &&
         m.dip >= config_.keep_dip;
}

void SignalSense::Judge() noexcept {
  const size_t n = config_.window_symbols;
  // From half a window on: a station that keys up as listening starts is caught too.
  if (filled_ < n / 2) {
    preamble_now_ = false;
    return;
  }
  const Measures recent = Measure(n / 2);
  // A signal is kept on what it sent since it was taken (and the half window that
  // took it), not on the noise before it keyed up.
  const Measures whole =
      Measure(present_ ? std::clamp(since_taken_ + n / 2, n / 2, filled_) : filled_);
  coherence_ = recent.coherence;
  reversals_ = recent.reversals;
  spread_ = recent.spread;
  offset_hz_ = recent.offset_hz;
  steadiness_ = recent.steadiness;
  dip_ = recent.dip;

  const auto text_like = [&](const Measures& m, double coherence, double reversals) {
    return m.coherence >= coherence && m.reversals >= reversals;
  };
  const auto preamble_like = [&](const Measures& m, double steadiness, double dip) {
    return m.steadiness >= steadiness && m.dip >= dip;
  };
  if (!preamble_view_) {
    // The preamble view only says whether its newest half window is one.
    preamble_now_ = recent.spread <= config_.open_spread &&
                    preamble_like(recent, config_.open_steadiness, config_.open_dip);
    preamble_hz_ = recent.reversal_hz;
    return;
  }
  const SignalSense& view = *preamble_view_;
  // Text is taken on the whole window (what there is of it after a retune or a
  // click): over half of it, noise's squared changes are now and then as alike.
  const Measures longer = Measure(filled_);
  // The channel passes both of a preamble's tones only while the carrier is within
  // its rolloff of the centre; farther off, the nearer tone alone is left, a carrier
  // that reads as reversals a fold nearer (a neighbour's 40 Hz off as 8.8 Hz): those
  // are the preamble view's to judge.
  // A lone carrier whose readings the synchroniser times on noise dips now and then
  // nearly as far as the open setting, so the channel's preamble must dip clearly
  // more, as one within its rolloff does through it.
  const bool channel_preamble =
      recent.spread <= config_.open_spread &&
      preamble_like(recent, config_.open_steadiness, config_.open_dip + kChannelExtraDip) &&
      std::fabs(recent.reversal_hz) <= kChannelPreambleHz;
  // Nor is text taken at an offset beyond the capture range: the channel holds back
  // most of such a signal, and a lone carrier at its edge (a neighbour's nearer tone)
  // reads there as reversals, its squared changes all alike.
  const bool channel_like = (longer.spread <= config_.open_spread &&
                             text_like(longer, config_.open_coherence, config_.open_reversals) &&
                             std::fabs(longer.offset_hz) <= config_.max_capture_hz) ||
                            channel_preamble;
  // The preamble view is asked only where the channel hears no signal of its own: over
  // one it does hear, a neighbour's nearer tone with the wanted's keying on it dips
  // like a preamble a fold nearer than the neighbour, and would pull the receiver off.
  const bool view_preamble = !channel_like && view.preamble_now_ &&
                             std::fabs(view.preamble_hz_) <= config_.max_capture_hz;
  const bool like = channel_like || view_preamble;
  // Where the newest half window is a run of reversals, so the fold is known, the
  // offset is read from it: the coarse turn that unfolds text's is, weak, a fold out
  // now and then, and a capture there puts the receiver 15.6 Hz off the station.
  // Elsewhere it is trusted for a capture only where the coarse turn lies well
  // within the fold it chose, not near the edge between two.
  bool sure = std::fabs(recent.coarse_hz - recent.offset_hz) < kFold / 4;
  if (channel_preamble) {
    offset_hz_ = recent.reversal_hz;
    sure = true;
  }
  // Through the preamble view both tones of one well off are heard.
  if (view_preamble) {
    offset_hz_ = view.preamble_hz_;
    sure = true;
  }
  bool switched = false;
  if (!present_) {
    like_ = like ? like_ + 1 : 0;
    if (like_ >= config_.open_windows) {
      present_ = true;
      switched = true;
      since_taken_ = 0;
    }
  } else if ((whole.spread > config_.keep_spread ||
              !(text_like(whole, config_.close_coherence, config_.keep_reversals) ||
                preamble_like(whole, config_.close_steadiness, config_.keep_dip))) &&
             !ViewKeepsPreamble(n)) {
    present_ = false;
    like_ = 0;
    switched = true;
    gone_symbols_ = SymbolsGone();
  }
  if (switched) {
    ++changes_;
    if (report_ != nullptr) {
      report_->GoneSymbols.store(gone_symbols_, std::memory_order_relaxed);
      report_->Present.store(present_, std::memory_order_relaxed);
      report_->Changes.store(changes_, std::memory_order_release);
    }
  }
  // A carrier off the receive frequency, in the first window after a signal is taken
  // (a station keying up, or one just found) while it still looks like one, once the
  // window has had a quarter of its length at this frequency since the last capture.
  // Later AFC follows it: a short window's estimate, taken again and again, would
  // now and then be off by more than AFC is and pull the receiver about.
  const double off = std::fabs(offset_hz_);
  if (present_ && like && sure && since_taken_ <= n && since_capture_ >= n / 4 &&
      off >= config_.min_capture_hz &&
      off <= config_.max_capture_hz) {
    captured_hz_ = WordHz(word_) + offset_hz_;
    ++captures_;
    since_capture_ = 0;
    if (report_ != nullptr) {
      report_->CentreMilliHz.store(static_cast<uint32_t>(std::lround(captured_hz_ * 1000)),
                                   std::memory_order_relaxed);
      report_->Captures.store(captures_, std::memory_order_release);
    }
  }
}

}  // namespace kavel
