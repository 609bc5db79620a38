// The phase scope: a frame of two circles and a line, and a trail of the last ten
// decisions' phase changes as dots on a circle, each erased by drawing it again in
// the background colour.
#pragma once

#include <array>
#include <cstdint>

namespace kavel {

struct ScopePoint {
  int16_t x = 0;
  int16_t y = 0;
};

extern std::array<ScopePoint, 10> ScopeTrail;
extern uint8_t ScopeIndex;

void InitScope();
// Erases the oldest dot and plots the phase change d (a DecisionPhase).
void PlotPhase(uint8_t d);

// Back to start-up values (tests).
void ResetScope();

}  // namespace kavel
