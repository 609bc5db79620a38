// The matched receive filter: a Hann window, the shape of one BPSK31 symbol pulse.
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

}  // namespace kavel::taps
