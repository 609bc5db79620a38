// Phase scope.
//
// Dots sit on radius 32, between the frame's circles of radius 28 and 36: a steady
// symbol at the top, a reversal at the bottom. Nothing is ever filled; a dot is
// erased by drawing its outline again in the background colour, which may also
// blank pixels it shares with newer dots or the frame, and nothing is redrawn.
#include "console/scope.h"

#include <cmath>
#include <numbers>

#include "console/panel.h"

namespace kavel {

namespace {

constexpr int kCentreX = 72;
constexpr int kCentreY = 40;
constexpr int kInnerRadius = 28;
constexpr int kOuterRadius = 36;
constexpr int kDotOrbit = 32;
constexpr int kDotRadius = 3;
constexpr int kLineTop = 11;
constexpr int kLineBottom = 69;
// Where the trail starts: inside the inner circle, clear of the frame, never drawn.
constexpr ScopePoint kUnusedPoint{60, 40};
constexpr int kColourDot = kColourEcho;  // yellow

}  // namespace

void Scope::InitScope() {
  Graphics* g = graphics_;
  g->SetColor(kColourScope);
  g->Circle(kCentreX, kCentreY, kInnerRadius);
  g->Circle(kCentreX, kCentreY, kOuterRadius);
  trail_.fill(kUnusedPoint);
  index_ = 0;
  g->SetColor(kColourText);
  g->Line(kCentreX, kLineTop, kCentreX, kLineBottom);
}

void Scope::PlotPhase(uint8_t d) {
  Graphics* g = graphics_;
  ScopePoint& slot = trail_[index_];
  g->SetColor(kColourBackground);
  g->Circle(slot.x, slot.y, kDotRadius);

  // 256 phase units to the turn, counter-clockwise on the screen from +x.
  const double angle = d * std::numbers::pi / 128.0;
  slot.x = static_cast<int16_t>(kCentreX + std::lround(kDotOrbit * std::cos(angle)));
  slot.y = static_cast<int16_t>(kCentreY - std::lround(kDotOrbit * std::sin(angle)));
  g->SetColor(kColourDot);
  g->Circle(slot.x, slot.y, kDotRadius);

  index_ = static_cast<uint8_t>((index_ + 1) % trail_.size());
}

}  // namespace kavel
