// The phase scope: a frame of two circles and a line, and a trail of the last ten
// decisions' phase changes as dots on a circle, each erased by drawing it again in
// the background colour.
#pragma once

#include <array>
#include <cstdint>

#include "platform/platform.h"

namespace kavel {

struct ScopePoint {
  int16_t x = 0;
  int16_t y = 0;
};

class Scope {
 public:
  // graphics is not owned and must outlive the scope.
  explicit Scope(Graphics* graphics) : graphics_(graphics) {}

  // Draws the frame and starts an empty trail.
  void InitScope();
  // Erases the oldest dot and plots the phase change d (a DecisionPhase).
  void PlotPhase(uint8_t d);

  const std::array<ScopePoint, 10>& ScopeTrail() const { return trail_; }
  uint8_t ScopeIndex() const { return index_; }

 private:
  Graphics* graphics_;
  std::array<ScopePoint, 10> trail_{};
  uint8_t index_ = 0;
};

}  // namespace kavel
