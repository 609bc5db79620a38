// Automatic frequency control: at each locked decision, a small step of RxFreq
// towards the signal, from the phase change's deviation from the nearer ideal.
#pragma once

#include <cstdint>

namespace kavel {

inline constexpr double kAfcStep = 0.0002;  // Hz per unit of phase error per symbol

void AfcAdjust(uint8_t d);

}  // namespace kavel
