// Phase scope: the frame, where each phase change lands, and the ten-dot trail.
#include "console/scope.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/fakes/fakes.h"

namespace kavel {
namespace {

// Plots phase changes on the scope and checks both the stored trail and the drawing calls. The
// trail is a ring of ten points, and ScopeIndex names the slot the next dot will take. PlotPhase
// erases the point held in that slot, draws the new dot, stores it and moves the index on, so
// tests read the index with that step in mind.
class ScopeTest : public ::testing::Test, public testing::TerminalFixture {
 protected:
  ScopeTest() {
    InitScope();
    graphics.log.clear();
  }
  Scope& scope() { return terminal->scope(); }
  void InitScope() { scope().InitScope(); }
  void PlotPhase(uint8_t d) { scope().PlotPhase(d); }
  const std::array<ScopePoint, 10>& ScopeTrail() { return scope().ScopeTrail(); }
  uint8_t ScopeIndex() { return scope().ScopeIndex(); }
};

TEST_F(ScopeTest, FrameIsTwoRedCirclesAndAWhiteLine) {
  graphics.log.clear();
  InitScope();
  const std::vector<std::string> expected = {
      "colour 4", "circle 72,40 28", "circle 72,40 36", "colour 15", "line 72,11 72,69",
  };
  EXPECT_EQ(graphics.log, expected);
  for (const ScopePoint& p : ScopeTrail()) {
    EXPECT_EQ(p.x, 60);
    EXPECT_EQ(p.y, 40);
  }
  EXPECT_EQ(ScopeIndex(), 0);
}

TEST_F(ScopeTest, DotPositions) {
  struct Case {
    uint8_t phase;
    int x;
    int y;
  };
  // A full turn is 256 steps on a circle of radius 32 around 72,40, with y growing downwards.
  // Phase 32 is 45 degrees, about 23 pixels each way, which gives 95,17.
  constexpr Case kCases[] = {
      {0, 104, 40},  {32, 95, 17},  {64, 72, 8},   {96, 49, 17}, {128, 40, 40},
      {160, 49, 63}, {192, 72, 72}, {224, 95, 63}, {62, 74, 8},  {66, 70, 8},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(int(c.phase));
    // Read before plotting, because PlotPhase moves the index on.
    const uint8_t slot = ScopeIndex();
    PlotPhase(c.phase);
    EXPECT_EQ(ScopeTrail()[slot].x, c.x);
    EXPECT_EQ(ScopeTrail()[slot].y, c.y);
    EXPECT_EQ(graphics.log.back(),
              "circle " + std::to_string(c.x) + "," + std::to_string(c.y) + " 3");
  }
}

TEST_F(ScopeTest, EveryPhaseStaysInsideTheScope) {
  for (int d = 0; d < 256; ++d) {
    PlotPhase(static_cast<uint8_t>(d));
    // Adding 9 modulo 10 steps back one slot to the dot just drawn; index 0 gives slot 9.
    const ScopePoint& p = ScopeTrail()[(ScopeIndex() + 9) % 10];
    SCOPED_TRACE(d);
    // The centre of a dot stays within 35 pixels of 72,40 on each axis, inside the outer circle of
    // radius 36.
    EXPECT_GE(p.x, 37);
    EXPECT_LE(p.x, 107);
    EXPECT_GE(p.y, 5);
    EXPECT_LE(p.y, 75);
  }
}

TEST_F(ScopeTest, EleventhDotReplacesTheFirst) {
  for (int i = 0; i < 10; ++i) PlotPhase(static_cast<uint8_t>(i * 16));
  EXPECT_EQ(ScopeIndex(), 0);
  // The first ten erase the unused start points, which were never drawn.
  EXPECT_EQ(graphics.log[0], "colour 1");
  EXPECT_EQ(graphics.log[1], "circle 60,40 3");
  EXPECT_EQ(graphics.log[2], "colour 14");
  EXPECT_EQ(graphics.log[3], "circle 104,40 3");

  graphics.log.clear();
  // Slot 0 still holds phase 0 at 104,40, so that dot is erased before the new one goes to 72,72.
  PlotPhase(192);
  const std::vector<std::string> expected = {
      "colour 1",
      "circle 104,40 3",
      "colour 14",
      "circle 72,72 3",
  };
  EXPECT_EQ(graphics.log, expected);
  EXPECT_EQ(ScopeTrail()[0].x, 72);
  EXPECT_EQ(ScopeTrail()[0].y, 72);
  EXPECT_EQ(ScopeIndex(), 1);
}

TEST_F(ScopeTest, SteadyCarrierKeepsItsDotVisible) {
  // From the eleventh dot on, the erased point and the new one are the same, so erasing after
  // drawing would leave nothing visible.
  for (int i = 0; i < 25; ++i) PlotPhase(64);
  // The last operation drew the dot at the top in yellow, after the erase.
  EXPECT_EQ(graphics.log.back(), "circle 72,8 3");
  EXPECT_EQ(graphics.log[graphics.log.size() - 2], "colour 14");
}

}  // namespace
}  // namespace kavel
