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
    int steps;  // of kAfcStep
  };
  constexpr Case kCases[] = {
      {66, +62}, {62, -62}, {96, +32},  {126, +2}, {64, 0},  {128, 0},
      {192, 0},  {0, 0},    {194, +62}, {190, -62}, {2, -2}, {254, +2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.d));
    freq().TuneTo(1000.0, TuneCause::kSet);
    AfcAdjust(c.d);
    EXPECT_NEAR(RxFreq() - 1000.0, c.steps * kAfcStep, 1e-9);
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
  // +2 and -2 units around the ideal move RX up and down by 62 steps in turn.
  AfcAdjust(66);
  EXPECT_NEAR(RxFreq(), 1000.0 + 62 * kAfcStep, 1e-9);
  AfcAdjust(62);
  EXPECT_NEAR(RxFreq(), 1000.0, 1e-9);
  graphics.log.clear();  // those went past a tenth and back
  // As many of the smallest steps as stay short of 1000.05 move RX, and FreqWord
  // with it, while the panel still shows " 1000.0".
  const int below = static_cast<int>(0.049 / (2 * kAfcStep));
  ASSERT_GT(below, 1);
  for (int i = 0; i < below; ++i) AfcAdjust(126);
  EXPECT_NEAR(RxFreq(), 1000.0 + below * 2 * kAfcStep, 1e-9);
  EXPECT_EQ(terminal->tuning().FreqWord.load(), static_cast<int32_t>(FrequencyWord(RxFreq())));
  EXPECT_TRUE(graphics.log.empty());
  // Enough steps to reach 1000.05 redraw RX and, with NET on, TX.
  while (RxFreq() < 1000.05) AfcAdjust(126);
  EXPECT_EQ(graphics.log.back(), "text 150,15 TX= 1000.1 Hz");
}

}  // namespace
}  // namespace kavel
