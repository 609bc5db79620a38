// Automatic frequency control: at each locked decision, a small step of RxFreq
// towards the signal, from the phase change's deviation from the nearer ideal.
#pragma once

#include <cstdint>

namespace kavel {

inline constexpr double kAfcStep = 0.0002;  // Hz per unit of phase error per symbol

// The signed phase error -63..63 of a DecisionPhase d; 0 on an ideal or a quarter turn off.
int AfcPhaseError(uint8_t d);

// Moves RxFreq by -AfcPhaseError(d) * kAfcStep through SetRxFreq, also when the step is 0.
void AfcAdjust(uint8_t d);

}  // namespace kavel
