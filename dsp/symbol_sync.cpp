// Squared-envelope timing, one reading a symbol sent from a steady 16-sample
// schedule that moves only when the centres run out of its window, and cubic
// interpolation between the 500 Hz baseband samples (the baseband is far narrower
// than that, so four points read it to well within a phase unit).
#include "dsp/symbol_sync.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

#include "dsp/phase_units.h"

namespace kavel {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kSymbolPhases = static_cast<double>(kPhaseSamplesPerSymbol);
// The nearest a reading may be to the newest sample: cubic interpolation needs
// two samples after it.
constexpr double kMinDelay = 2.0;
// The farthest back a reading may be (the history holds 32 samples, and the
// interpolation reads one sample beyond the point).
constexpr double kMaxDelay = 30.0;
// A symbol's centre is read, and the reading sent, when the symbol starts in the
// output: from kMinLatency to kMaxLatency samples after the centre, nearly all
// that the history holds. Within that window the output keeps 16 samples a
// symbol while the centres waver, settle on a new station or drift; a new timing
// that falls outside it starts the next symbol in the middle of it.
constexpr double kMinLatency = kMinDelay + 1;
constexpr double kMaxLatency = kMaxDelay - 1;
constexpr double kMidLatency = (kMinLatency + kMaxLatency) / 2;
// The most the centres may move a symbol while tracking: far more than any clock
// error (3000 ppm moves them 0.05 samples a symbol), far less than noise could.
constexpr double kMaxDrift = 0.5;
// The long average's line depth that marks a station newly risen out of the
// noise (a clean preamble makes 0.5, text about 0.1, noise less), and the depth
// it must fall below before another can.
constexpr double kAcquiredDepth = 0.25;
constexpr double kRearmDepth = 0.15;
// The short average must stand this far from the long one (an eighth of a
// symbol), for this many blocks in a row, before it takes over.
constexpr double kTakeoverAngle = kTwoPi / 8;
constexpr int kTakeoverBlocks = 2;
// Readings that agree with BPSK (the mean of their squared changes over about
// kAgreementBlocks symbols at least kLockAgreement long, until it falls below
// kUnlockAgreement) are sent as read. Otherwise, on noise or before a station is
// settled, each reading carries kNoiseLeak of the one before it: noise decisions
// then lean toward "steady" as they did when the modem sent its running phase
// (about 48.5 % reversals instead of 50 %), so that 18 reversals in a row, which
// open the terminal's carrier detect, come no more often on noise than they did.
// A preamble read with the leak loses 0.35 dB on its reversals; more leak costs
// weak 1 s preambles, less brings the noise's reversals back toward a coin flip.
constexpr double kAgreementBlocks = 16.0;
constexpr double kLockAgreement = 0.5;
constexpr double kUnlockAgreement = 0.3;
constexpr float kNoiseLeak = 0.04f;

// e^(-j 2 pi k / 16): the symbol-rate line's phasor at each place in a block.
const std::array<std::complex<double>, kPhaseSamplesPerSymbol>& LinePhasors() {
  static const auto table = [] {
    std::array<std::complex<double>, kPhaseSamplesPerSymbol> t{};
    for (size_t k = 0; k < t.size(); ++k) t[k] = std::polar(1.0, -kTwoPi * k / kSymbolPhases);
    return t;
  }();
  return table;
}

}  // namespace

SymbolSync::SymbolSync(Config config) : config_(config) {
  if (!(config.acquire_symbols > 0)) {
    throw std::invalid_argument("acquire_symbols must be above 0, got " +
                                std::to_string(config.acquire_symbols));
  }
  if (!(config.track_symbols >= config.acquire_symbols)) {
    throw std::invalid_argument("track_symbols must be at least acquire_symbols, got " +
                                std::to_string(config.track_symbols));
  }
  if (!(config.takeover_depth > 0 && config.takeover_depth <= 0.5)) {
    throw std::invalid_argument("takeover_depth must lie in (0, 0.5], got " +
                                std::to_string(config.takeover_depth));
  }
  acquire_span_ = config.acquire_symbols * kSymbolPhases;
  track_span_ = config.track_symbols * kSymbolPhases;
  acquire_gain_ = 1.0 / acquire_span_;
  track_gain_ = 1.0 / track_span_;
  LinePhasors();
  reset();
}

void SymbolSync::reset() noexcept {
  history_.fill({});
  count_ = 0;
  short_line_ = {};
  short_power_ = 0;
  long_line_ = {};
  long_power_ = 0;
  away_blocks_ = 0;
  since_takeover_ = track_span_;
  armed_ = true;
  // The first symbol starts at the second block, its centre in the middle of
  // the window before.
  to_start_ = static_cast<long>(kSymbolPhases) + 1;
  to_centre_ = static_cast<double>(to_start_) - kMidLatency;
  held_ = 0;
  last_read_ = {};
  agreement_ = {};
  locked_ = false;
}

double SymbolSync::centre() const noexcept {
  const double c = -std::arg(long_line_) * kSymbolPhases / kTwoPi;
  return c < 0 ? c + kSymbolPhases : c;
}

double SymbolSync::read_delay() const noexcept {
  // The centre after the last one read lies to_centre_ ahead, a symbol on from it.
  return std::clamp(kSymbolPhases - to_centre_, kMinDelay, kMaxDelay);
}

size_t SymbolSync::process(std::span<const std::complex<float>> in, std::span<uint8_t> out,
                           std::span<std::complex<float>> readings, size_t* read) noexcept {
  readings_ = readings;
  read_ = 0;
  const size_t taken = process(in, out);
  *read = read_;
  readings_ = {};
  return taken;
}

size_t SymbolSync::process(std::span<const std::complex<float>> in,
                           std::span<uint8_t> out) noexcept {
  if (out.size() < in.size()) return 0;
  const auto& phasors = LinePhasors();
  for (size_t k = 0; k < in.size(); ++k) {
    const std::complex<float> x = in[k];
    history_[count_] = x;
    const double e = std::norm(std::complex<double>(x));
    const size_t place = count_ % kPhaseSamplesPerSymbol;
    const std::complex<double> line = e * phasors[place];
    short_line_ += acquire_gain_ * (line - short_line_);
    short_power_ += acquire_gain_ * (e - short_power_);
    // A running mean since the last takeover until it spans track_symbols.
    const double gain = std::max(track_gain_, 1.0 / (acquire_span_ + since_takeover_));
    if (since_takeover_ < track_span_) ++since_takeover_;
    long_line_ += gain * (line - long_line_);
    long_power_ += gain * (e - long_power_);
    to_centre_ -= 1;
    if (--to_start_ <= 0) ReadSymbol();
    out[k] = held_;
    if (place == kPhaseSamplesPerSymbol - 1) EndBlock();
    count_ = (count_ + 1) % kHistory;
  }
  return in.size();
}

void SymbolSync::EndBlock() noexcept {
  // A new station, or one back at another timing: the short average has found a
  // clear line where the long one has none or another.
  const bool modulated =
      short_power_ > 0 && std::abs(short_line_) > config_.takeover_depth * short_power_;
  const bool apart =
      std::abs(long_line_) == 0 || std::abs(std::arg(short_line_ / long_line_)) > kTakeoverAngle;
  away_blocks_ = modulated && apart ? away_blocks_ + 1 : 0;
  bool acquired = false;
  if (away_blocks_ >= kTakeoverBlocks) {
    long_line_ = short_line_;
    long_power_ = short_power_;
    away_blocks_ = 0;
    // From here the long average widens again from the short one's span, so it
    // settles on the new station's timing as fast as the samples allow.
    since_takeover_ = 0;
    acquired = true;
  }
  // A station that rose out of the noise where the long average had nothing to
  // keep (text alone makes a weak line, noise a weaker one).
  const double depth = long_power_ > 0 ? std::abs(long_line_) / long_power_ : 0;
  if (armed_ && depth >= kAcquiredDepth) {
    acquired = true;
    armed_ = false;
  } else if (depth < kRearmDepth) {
    armed_ = true;
  }

  if (acquired) Retime();
}

void SymbolSync::Retime() noexcept {
  // The centre the new timing puts nearest the one planned, read when the next
  // symbol starts as planned while that leaves it within the window.
  to_centre_ += std::remainder(centre() - (Place() + to_centre_), kSymbolPhases);
  const auto latency = [&] { return static_cast<double>(to_start_) - to_centre_; };
  if (latency() >= kMinLatency && latency() <= kMaxLatency) return;
  // Otherwise the next symbol starts where its centre is in the middle of the
  // window, or the centre after it does when that one is already too old.
  for (;;) {
    to_start_ = std::max(1L, std::lround(to_centre_ + kMidLatency));
    if (latency() <= kMaxLatency) return;
    to_centre_ += kSymbolPhases;
  }
}

void SymbolSync::ReadSymbol() noexcept {
  const std::complex<float> read = ReadBack(std::clamp(-to_centre_, kMinDelay, kMaxDelay));
  // BPSK changes its reading by a half turn or not at all: squaring the change
  // takes the data out, and what is left, turned by a steady carrier offset, keeps
  // its length in the mean. Noise leaves a mean near zero.
  const std::complex<double> w =
      std::complex<double>(read) * std::conj(std::complex<double>(last_read_));
  if (std::abs(w) > 0) {
    const std::complex<double> unit = w / std::abs(w);
    agreement_ += (1.0 / kAgreementBlocks) * (unit * unit - agreement_);
  }
  const double agree = std::abs(agreement_);
  if (agree >= kLockAgreement) locked_ = true;
  if (agree < kUnlockAgreement) locked_ = false;
  const std::complex<float> z = locked_ ? read : read + kNoiseLeak * last_read_;
  last_read_ = read;
  if (read_ < readings_.size()) readings_[read_++] = read;
  held_ = PhaseToByte(z.real(), z.imag());

  // The next centre: a symbol on, moved toward the timing's (silence has none).
  double drift = 0;
  if (std::abs(long_line_) > 0) {
    drift = std::clamp(std::remainder(centre() - (Place() + to_centre_ + kSymbolPhases), kSymbolPhases),
                       -kMaxDrift, kMaxDrift);
  }
  to_centre_ += kSymbolPhases + drift;
  // The next symbol starts a symbol on, or a sample nearer or farther when its
  // centre has run out of the window: a sender's clock that runs off moves the
  // output one sample at a time, as its symbols moved on the air.
  long start = static_cast<long>(kSymbolPhases);
  if (start - to_centre_ > kMaxLatency) --start;
  if (start - to_centre_ < kMinLatency) ++start;
  to_start_ = start;
}

std::complex<float> SymbolSync::ReadBack(double delay) const noexcept {
  // Four samples around the point `delay` samples before the newest, oldest first.
  const double back = std::ceil(delay);
  const double f = back - delay;  // how far past the older middle sample, [0, 1)
  const auto at = [&](double b) {
    return std::complex<double>(history_[(count_ + kHistory - static_cast<size_t>(b)) % kHistory]);
  };
  const double w0 = -f * (f - 1) * (f - 2) / 6;
  const double w1 = (f + 1) * (f - 1) * (f - 2) / 2;
  const double w2 = -(f + 1) * f * (f - 2) / 2;
  const double w3 = (f + 1) * f * (f - 1) / 6;
  const std::complex<double> z =
      w0 * at(back + 1) + w1 * at(back) + w2 * at(back - 1) + w3 * at(back - 2);
  return {static_cast<float>(z.real()), static_cast<float>(z.imag())};
}

}  // namespace kavel
