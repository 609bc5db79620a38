// The air as the independent generator makes it, for the receive tests:
// stations at unit carrier amplitude plus white noise, at an SNR of the key-down
// power over the noise in 2500 Hz, at 8000 Hz.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_tools.h"
#include "bench/psk_generator.h"

namespace kavel::testing {

inline constexpr double kAirRate = 8000;

inline const bench::Varicode& AirCode() {
  static const bench::Varicode code = [] {
    bench::Varicode c;
    std::string error;
    EXPECT_TRUE(bench::LoadVaricode(std::string(KAVEL_SOURCE_DIR) + "/data/alphabet.dat", &c, &error))
        << error;
    return c;
  }();
  return code;
}

inline std::vector<float> Air(const std::vector<bench::PskStation>& stations, double seconds,
                              double snr_db, uint64_t seed) {
  std::vector<double> sum(static_cast<size_t>(seconds * kAirRate), 0.0);
  for (const auto& s : stations) bench::AddStation(s, AirCode(), kAirRate, 1.0, sum);
  std::normal_distribution<double> gauss(
      0.0, std::sqrt(0.5 / std::pow(10.0, snr_db / 10.0) * 4000.0 / 2500.0));
  std::mt19937_64 rng(seed);
  std::vector<float> out(sum.size());
  for (size_t i = 0; i < sum.size(); ++i) out[i] = static_cast<float>(sum[i] + gauss(rng));
  return out;
}

inline bench::PskStation AirStation(double hz, double start_s, const std::string& text, double phase) {
  bench::PskStation s;
  s.freq_hz = hz;
  s.start_s = start_s;
  s.text = text;
  s.phase = phase;
  return s;
}

}  // namespace kavel::testing
