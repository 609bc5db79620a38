// The modem's phase unit: 256 to a turn, the unit of every phase sample it sends and of
// every phase difference the terminal decides on. One quantiser, so that whatever sends
// a phase (the symbol synchroniser, a test reading the demodulator) rounds it alike.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>

namespace kavel {

// The angle of (i, q) in 1/256 turn, rounded to the nearest unit (halves away from
// zero) and wrapped to a byte: 0 on the positive i axis, 64 a quarter turn on.
inline uint8_t PhaseToByte(double i, double q) noexcept {
  const double turn = std::atan2(q, i) * (128.0 / std::numbers::pi);
  return static_cast<uint8_t>(static_cast<int>(std::lround(turn)) & 0xFF);
}

}  // namespace kavel
