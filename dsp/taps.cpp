// Receive filters: the matched pulse (a Hann window, the shape of one BPSK31 symbol
// pulse) and the main receiver's channel filter designed around it.
#include "dsp/taps.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

namespace kavel::taps {

std::vector<float> MatchedPulse(size_t length) {
  if (length < 2) {
    throw std::invalid_argument("matched filter length must be at least 2, got " +
                                std::to_string(length));
  }
  std::vector<double> w(length);
  double sum = 0;
  for (size_t i = 0; i < length; ++i) {
    // Sampled at the centres of the taps, so both ends are small but not zero.
    const double t = (static_cast<double>(i) + 0.5) / static_cast<double>(length);
    w[i] = 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * t));
    sum += w[i];
  }
  std::vector<float> taps(length);
  for (size_t i = 0; i < length; ++i) taps[i] = static_cast<float>(w[i] / sum);
  return taps;
}

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kSymbolRate =
    static_cast<double>(kModemSampleRate) / static_cast<double>(kAudioSamplesPerSymbol);
constexpr double kNyquistHz = kSymbolRate / 2;

// The spectrum of the sender's pulse (a raised cosine two symbols long), 1 at DC.
double SentPulse(double hz) {
  const double u = hz / kNyquistHz;  // its first null is at u = 2
  if (std::fabs(u) < 1e-9) return 1;
  if (std::fabs(std::fabs(u) - 1) < 1e-9) return 0.5;
  return std::sin(kPi * u) / (kPi * u * (1 - u * u));
}

// The Nyquist raised cosine of rolloff a at the symbol rate, 1 at DC.
double RaisedCosine(double hz, double a) {
  const double f = std::fabs(hz);
  if (f <= (1 - a) * kNyquistHz) return 1;
  if (f >= (1 + a) * kNyquistHz) return 0;
  return 0.5 * (1 + std::cos(kPi * (f - (1 - a) * kNyquistHz) / (2 * a * kNyquistHz)));
}

}  // namespace

std::vector<float> ChannelFilter(size_t length, double rolloff) {
  if (length < 2) {
    throw std::invalid_argument("channel filter length must be at least 2, got " +
                                std::to_string(length));
  }
  if (!(rolloff > 0 && rolloff <= 1)) {
    throw std::invalid_argument("channel filter rolloff must lie in (0, 1], got " +
                                std::to_string(rolloff));
  }
  // The response is RaisedCosine / SentPulse up to the band edge, which for a rolloff
  // up to 1 stays inside the sent pulse's main lobe, so the ratio is finite. Its
  // impulse response is integrated in fine steps of frequency (it is real and even).
  const double edge = (1 + rolloff) * kNyquistHz;
  constexpr double kStepHz = 0.02;
  std::vector<double> response;
  for (double f = kStepHz / 2; f < edge; f += kStepHz)
    response.push_back(RaisedCosine(f, rolloff) / SentPulse(f));
  const double mid = static_cast<double>(length - 1) / 2;
  std::vector<double> h(length);
  double sum = 0;
  for (size_t i = 0; i < length; ++i) {
    const double t = (static_cast<double>(i) - mid) / kModemSampleRate;
    double acc = 0;
    for (size_t k = 0; k < response.size(); ++k)
      acc += response[k] * std::cos(2 * kPi * (kStepHz / 2 + kStepHz * static_cast<double>(k)) * t);
    const double u = (static_cast<double>(i) + 0.5) / static_cast<double>(length);
    h[i] = acc * 0.5 * (1 - std::cos(2 * kPi * u));
    sum += h[i];
  }
  std::vector<float> taps(length);
  for (size_t i = 0; i < length; ++i) taps[i] = static_cast<float>(h[i] / sum);
  return taps;
}

std::vector<float> LowPass(double cutoff_hz, size_t length) {
  if (length < 2) {
    throw std::invalid_argument("low-pass length must be at least 2, got " +
                                std::to_string(length));
  }
  if (!(cutoff_hz > 0 && cutoff_hz < kModemSampleRate / 2.0)) {
    throw std::invalid_argument("low-pass cutoff must lie in (0, 4000) Hz, got " +
                                std::to_string(cutoff_hz));
  }
  const double mid = static_cast<double>(length - 1) / 2;
  const double fc = cutoff_hz / kModemSampleRate;
  std::vector<double> h(length);
  double sum = 0;
  for (size_t i = 0; i < length; ++i) {
    const double t = static_cast<double>(i) - mid;
    const double ideal = std::fabs(t) < 1e-9 ? 2 * fc : std::sin(2 * kPi * fc * t) / (kPi * t);
    const double u = (static_cast<double>(i) + 0.5) / static_cast<double>(length);
    h[i] = ideal * 0.5 * (1 - std::cos(2 * kPi * u));
    sum += h[i];
  }
  std::vector<float> taps(length);
  for (size_t i = 0; i < length; ++i) taps[i] = static_cast<float>(h[i] / sum);
  return taps;
}

}  // namespace kavel::taps
