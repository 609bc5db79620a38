// The tuning rules every receive channel shares, the terminal's and each of the band
// view's alike: the range a receive frequency is kept in (the band the 8000 Hz modem
// can tune, so the frequency word always fits its 24 bits), and the AFC rule, which
// turns a decision's phase change into a step of the frequency towards the signal.
// Pure functions: the frequency they move is their caller's.
#pragma once

#include <cstdint>

namespace kavel {

inline constexpr double kAfcStep = 0.0002;  // Hz per unit of phase error per symbol

// The signed phase error -63..63 of a DecisionPhase d; 0 on an ideal or a quarter turn off.
int AfcPhaseError(uint8_t d);

// f kept within kMinRxFreq..kMaxRxFreq.
double KeepInTuningRange(double f);

// Where one AFC step moves a channel tuned to hz: by -AfcPhaseError(d) * kAfcStep,
// kept in the tuning range.
double AfcFollow(double hz, uint8_t d);

}  // namespace kavel
