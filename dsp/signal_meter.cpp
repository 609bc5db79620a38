// The signal meter's arithmetic: decision errors of the readings for S/N, four
// single-frequency transforms of a Hann-windowed idle for IMD.
#include "dsp/signal_meter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/nco.h"
#include "dsp/taps.h"
#include "link/contract.h"

namespace kavel {

namespace {

constexpr size_t kWindowSymbols = 16;
constexpr size_t kWindow = kWindowSymbols * kAudioSamplesPerSymbol;  // 0.512 s
// The readings lag the audio by the matched filter and the synchroniser's read delay,
// under two symbols: the window ends this far back, where they have been read.
constexpr size_t kMarginSymbols = 4;
constexpr size_t kRing = kWindow + kMarginSymbols * kAudioSamplesPerSymbol;
// Reversals in a row that cover the window and its margin, and the symbol before it.
constexpr long kIdleReversals = static_cast<long>(kWindowSymbols + kMarginSymbols + 1);
constexpr double kSymbolRate = static_cast<double>(kModemSampleRate) / kAudioSamplesPerSymbol;
// The tones lie half the symbol rate from the carrier, the products three halves.
constexpr double kToneHz = kSymbolRate / 2;
constexpr double kProductHz = 3 * kSymbolRate / 2;
// A retune further than this is another station, not the frequency control following one.
constexpr double kSameStationHz = 5.0;
// Means over about five seconds of symbols (a reading of S/N then scatters by about
// half a dB) and one second, and over a second of idle windows; the first figure
// after a second.
constexpr double kSymbolAverage = 160.0;
constexpr double kQuickAverage = 32.0;
constexpr double kIdleAverage = 32.0;
constexpr long kLeastReadings = 32;
// The quick mean scatters by about a dB; this far from the steady one it is news.
constexpr double kApartDb = 3.0;
// Noise alone reads about -7 dB; below this nothing BPSK is being read. A quick mean
// this low over this many readings is noise alone.
constexpr double kLeastSnrDb = 3.0;
constexpr double kNoiseSnrDb = -1.0;
constexpr long kNoiseReadings = 8;
// The synchroniser's first readings of a station, before its timing has settled.
constexpr long kSettlingReadings = 16;
constexpr double kMostDb = 60.0;  // what a clean signal shows, in place of infinity

const std::vector<float>& HannWindow() {
  static const std::vector<float> window = [] {
    std::vector<float> w(kWindow);
    for (size_t n = 0; n < kWindow; ++n) {
      w[n] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(n) / kWindow));
    }
    return w;
  }();
  return window;
}

// What a reading at a symbol's centre keeps of the carrier's amplitude when the symbol
// before and the one after are at `before` and `after` (+1 the same phase, -1
// reversed): the envelope moves along a half cosine from one centre to the next, and
// the taps (unit sum) weigh it.
double Keeps(const std::vector<float>& taps, double before, double after) {
  const double half = static_cast<double>(taps.size()) / 2;
  double sum = 0;
  for (size_t i = 0; i < taps.size(); ++i) {
    const double t = (static_cast<double>(i) + 0.5 - half) / kAudioSamplesPerSymbol;
    const double other = t < 0 ? before : after;
    const double x = std::min(std::fabs(t), 1.0);
    sum += taps[i] * (0.5 * (1 + other) + 0.5 * (1 - other) * std::cos(std::numbers::pi * x));
  }
  return sum;
}

double Db(double ratio) { return std::clamp(10 * std::log10(ratio), -kMostDb, kMostDb); }

}  // namespace

// The meter reads through the matched pulse, not the receiver's channel filter: its
// noise bandwidth is the 31.25 Hz the S/N is stated in, and keeps_ is worked out for it.
SignalMeter::SignalMeter() : demod_(taps::kDefaultMatchedLength), ring_(kRing) {
  HannWindow();
  const std::vector<float> taps = taps::MatchedPulse();  // the demodulator's own
  keeps_ = {Keeps(taps, 1, 1), Keeps(taps, -1, 1), Keeps(taps, -1, -1)};
}

void SignalMeter::reset() noexcept {
  demod_.reset();
  sync_.reset();
  word_ = 0;
  carrier_ = 0;
  StartStation();
}

void SignalMeter::StartStation() noexcept {
  have_last_ = false;
  have_before_ = false;
  pairs_ = 0;
  mean_error_ = 0;
  quick_ = {};
  steady_ = {};
  settling_ = 0;
  reversals_ = 0;
  std::fill(ring_.begin(), ring_.end(), std::complex<float>{});
  ring_pos_ = 0;
  since_symbol_ = 0;
  idles_ = 0;
  tones_ = 0;
  products_ = 0;
}

void SignalMeter::process(std::span<const float> audio, uint32_t freq_word) noexcept {
  freq_word &= nco::kPhaseMask;
  if (std::fabs(nco::WordToHz(freq_word) - nco::WordToHz(word_)) > kSameStationHz) StartStation();
  word_ = freq_word;
  demod_.set_freq_word(freq_word);
  std::array<std::complex<float>, kPhaseSamplesPerSymbol + 1> baseband;
  std::array<uint8_t, kPhaseSamplesPerSymbol + 1> phases;
  std::array<std::complex<float>, kPhaseSamplesPerSymbol / 15 + 2> readings;
  while (!audio.empty()) {
    const std::span<const float> part = audio.first(std::min(audio.size(), kAudioSamplesPerSymbol));
    audio = audio.subspan(part.size());
    for (const float x : part) {
      ring_[ring_pos_] = x * std::complex<float>(nco::Cos(carrier_), -nco::Sin(carrier_));
      ring_pos_ = (ring_pos_ + 1) % kRing;
      carrier_ = nco::Step(carrier_, word_);
    }
    const size_t got = demod_.process(part, baseband);
    size_t read = 0;
    sync_.process(std::span(baseband).first(got), std::span(phases).first(got), readings, &read);
    for (size_t i = 0; i < read; ++i) Reading(readings[i]);
    since_symbol_ += part.size();
    if (since_symbol_ >= kAudioSamplesPerSymbol) {
      since_symbol_ -= kAudioSamplesPerSymbol;
      if (reversals_ >= kIdleReversals) MeasureIdle();
    }
  }
}

void SignalMeter::Reading(std::complex<float> w) noexcept {
  const double now = std::norm(w);
  const double before = std::norm(last_);
  if (!have_last_ || now <= 0 || before <= 0) {
    have_before_ = false;
    last_ = w;
    have_last_ = true;
    return;
  }
  const double turn = std::arg(std::complex<double>(w) * std::conj(std::complex<double>(last_)));
  const bool reversal = std::fabs(turn) > std::numbers::pi / 2;
  const double error = !reversal ? turn : turn > 0 ? turn - std::numbers::pi : turn + std::numbers::pi;
  reversals_ = reversal ? reversals_ + 1 : 0;
  // The frequency error's mean starts again with the first readings that count: one
  // taken from the synchroniser's first readings would be read as noise for seconds.
  if (settling_ < kSettlingReadings) pairs_ = 0;
  ++pairs_;
  mean_error_ += std::max(1.0 / static_cast<double>(pairs_), 1.0 / kQuickAverage) * (error - mean_error_);
  // The last reading's neighbours are both known now.
  if (have_before_ && ++settling_ > kSettlingReadings) {
    const double spread = error - mean_error_;
    // The phase difference's variance is noise / 2 over each reading's power, summed.
    const double noise = spread * spread * 2 * now * before / (now + before);
    const double keep = keeps_[static_cast<size_t>(last_reversed_) + static_cast<size_t>(reversal)];
    const double share = 1 / (keep * keep);
    quick_.Add(kQuickAverage, noise, before * share, share);
    steady_.Add(kSymbolAverage, noise, before * share, share);
    const std::optional<double> quick = quick_.SnrDb(), steady = steady_.SnrDb();
    if (quick_.count >= kNoiseReadings && *quick < kNoiseSnrDb) {
      // Noise alone: a station that keys up starts both means afresh.
      quick_ = {};
      steady_ = {};
      settling_ = 0;
    } else if (quick_.count >= kLeastReadings && std::fabs(*quick - *steady) > kApartDb) {
      steady_ = quick_;
    }
  }
  last_reversed_ = reversal;
  have_before_ = true;
  last_ = w;
}

void SignalMeter::MeasureIdle() noexcept {
  // The demodulator mixes the other way round: a carrier above the receive frequency
  // turns the readings' phase backwards, and lies above it in the ring.
  const double offset_hz = -mean_error_ * kSymbolRate / (2 * std::numbers::pi);
  const auto step = [](double hz) {
    return std::polar(1.0, -2 * std::numbers::pi * hz / kModemSampleRate);
  };
  const std::complex<double> steps[4] = {step(offset_hz + kToneHz), step(offset_hz - kToneHz),
                                         step(offset_hz + kProductHz), step(offset_hz - kProductHz)};
  std::complex<double> turns[4] = {1, 1, 1, 1};
  std::complex<double> sums[4] = {};
  const std::vector<float>& hann = HannWindow();
  for (size_t n = 0; n < kWindow; ++n) {
    const std::complex<double> b = std::complex<double>(ring_[(ring_pos_ + n) % kRing]) * double{hann[n]};
    for (int k = 0; k < 4; ++k) {
      sums[k] += b * turns[k];
      turns[k] *= steps[k];
    }
  }
  ++idles_;
  const double gain = std::max(1.0 / static_cast<double>(idles_), 1.0 / kIdleAverage);
  tones_ += gain * (std::norm(sums[0]) + std::norm(sums[1]) - tones_);
  products_ += gain * (std::norm(sums[2]) + std::norm(sums[3]) - products_);
}

void SignalMeter::Means::Add(double length, double noise_power, double carrier_power,
                             double carrier_share) noexcept {
  ++count;
  const double gain = std::max(1.0 / static_cast<double>(count), 1.0 / length);
  noise += gain * (noise_power - noise);
  carrier += gain * (carrier_power - carrier);
  share += gain * (carrier_share - share);
}

std::optional<double> SignalMeter::Means::SnrDb() const noexcept {
  if (count == 0) return std::nullopt;
  const double signal = carrier - noise * share;
  return noise > 0 ? (signal > 0 ? Db(signal / noise) : -kMostDb) : kMostDb;
}

SignalMeasures SignalMeter::measures() const noexcept {
  SignalMeasures m;
  if (steady_.count < kLeastReadings) return m;
  const double snr_db = *steady_.SnrDb();
  if (snr_db < kLeastSnrDb) return m;
  m.snr_db = snr_db;
  if (idles_ > 0 && tones_ > 0) m.imd_db = products_ > 0 ? Db(products_ / tones_) : -kMostDb;
  return m;
}

}  // namespace kavel
