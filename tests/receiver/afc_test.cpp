// Automatic frequency control: the step for each decision phase, and steps adding
// up in RxFreq below the resolution of the display and of FreqWord.
#include <gtest/gtest.h>

#include "terminal/tuner.h"
#include "link/contract.h"
#include "receiver/receiver.h"
#include "tests/fakes/fakes.h"

namespace kavel {
namespace {

class AfcTest : public ::testing::Test, public testing::TerminalFixture {
 protected:
  AfcTest() {
    freq().TuneTo(1000.0, TuneCause::kSet);
    freq().SetTxFreq(1000.0);
    terminal->tuning().NetOn = true;
    graphics.log.clear();
  }
  Tuner& freq() { return terminal->tuner(); }
  double RxFreq() { return freq().RxFreq(); }
  void AfcAdjust(uint8_t d) { terminal->tuner().FollowAfc(d); }
};

TEST_F(AfcTest, StepFollowsTheSideOfTheDeviation) {
  struct Case {
    uint8_t d;
    double change;  // Hz
  };
  constexpr Case kCases[] = {
      {66, +0.0124}, {62, -0.0124}, {96, +0.0064},  {126, +0.0004}, {64, 0.0},    {128, 0.0},
      {192, 0.0},    {0, 0.0},      {194, +0.0124}, {190, -0.0124}, {2, -0.0004}, {254, +0.0004},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.d));
    freq().TuneTo(1000.0, TuneCause::kSet);
    AfcAdjust(c.d);
    EXPECT_NEAR(RxFreq() - 1000.0, c.change, 1e-9);
  }
}

TEST_F(AfcTest, NoStepStillReachesTheModem) {
  // SetRxFreq runs even for a zero step, so FreqWord is rebuilt from RxFreq.
  freq().TuneTo(1000.0001, TuneCause::kSet);
  terminal->tuning().FreqWord = 0;
  AfcAdjust(64);
  EXPECT_EQ(RxFreq(), 1000.0001);
  EXPECT_EQ(terminal->tuning().FreqWord.load(), static_cast<int32_t>(FrequencyWord(1000.0001)));
}

TEST_F(AfcTest, StepsAddUpBelowTheDisplayAndTheWord) {
  // +2 and -2 units around the ideal move RX up and down by 0.0124 Hz in turn.
  AfcAdjust(66);
  EXPECT_NEAR(RxFreq(), 1000.0124, 1e-9);
  AfcAdjust(62);
  EXPECT_NEAR(RxFreq(), 1000.0, 1e-9);
  // A hundred of the smallest steps move RX by 0.04 Hz, and FreqWord with it,
  // while the panel still shows " 1000.0".
  AfcAdjust(126);
  for (int i = 1; i < 100; ++i) AfcAdjust(126);
  EXPECT_NEAR(RxFreq(), 1000.04, 1e-9);
  EXPECT_EQ(terminal->tuning().FreqWord.load(), static_cast<int32_t>(FrequencyWord(RxFreq())));
  EXPECT_TRUE(graphics.log.empty());
  // Enough steps to reach 1000.05 redraw RX and, with NET on, TX.
  for (int i = 0; i < 30; ++i) AfcAdjust(126);
  EXPECT_EQ(graphics.log.back(), "text 150,15 TX= 1000.1 Hz");
}

}  // namespace
}  // namespace kavel
