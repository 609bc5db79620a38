// Demodulator: where decisions fall, the jump test, the clock's scaling and the
// calls made at a decision.
#include <gtest/gtest.h>

#include <vector>

#include "link/frequency_text.h"
#include "console/scope.h"
#include "link/rings.h"
#include "receiver/receiver.h"
#include "tests/fakes/fakes.h"

namespace kavel {
namespace {

class DemodulatorTest : public ::testing::Test, public testing::TerminalFixture {
 protected:
  Receiver& rx() { return terminal->receiver(); }
  ReceiverState& state() { return rx().state_for_test(); }
  uint8_t ScopeIndex() { return terminal->scope().ScopeIndex(); }
  double RxFreq() { return terminal->tuner().RxFreq(); }
  // The demodulator's and the decoders' parts of the receiver back to the start-up state.
  void ResetDemodulator() {
    state().PhaseHistory.fill(0);
    state().HistoryIndex = 0;
    state().SymbolClock = 0;
    state().JumpPhase = 0;
    state().DecisionPhase = 0;
  }
  void ResetDecoders() {
    state().ReversalRun = 0;
    state().SteadyRun = 0;
    state().AsciiState = 0;
    state().AsciiShift = 0;
    state().VaricodeShift = 0;
    state().VaricodeOverflow = false;
  }

  // Feeds one sample through the ring; true when it completed a symbol.
  bool Feed(uint8_t sample) {
    terminal->link().rings().StoreRxSample(sample);
    const uint8_t before = ScopeIndex();
    terminal->ProcessSample();
    return ScopeIndex() != before;
  }

  // Feeds the samples; the 1-based numbers of those that completed a symbol, and
  // the DecisionPhase of each.
  void FeedAll(const std::vector<uint8_t>& samples) {
    for (size_t i = 0; i < samples.size(); ++i) {
      if (Feed(samples[i])) {
        decisions.push_back(static_cast<int>(i + 1));
        phases.push_back(state().DecisionPhase);
      }
    }
  }

  std::vector<int> decisions;
  std::vector<int> phases;
};

std::vector<uint8_t> Blocks(const std::vector<uint8_t>& phase_per_block) {
  std::vector<uint8_t> samples;
  for (uint8_t p : phase_per_block) samples.insert(samples.end(), 16, p);
  return samples;
}

TEST_F(DemodulatorTest, EmptyRingChangesNothing) {
  state().SymbolClock = 1234;
  state().HistoryIndex = 5;
  state().JumpPhase = 40;
  terminal->ProcessSample();
  EXPECT_EQ(state().SymbolClock, 1234);
  EXPECT_EQ(state().HistoryIndex, 5);
  EXPECT_EQ(state().JumpPhase, 40);
  EXPECT_EQ(ScopeIndex(), 0);
}

TEST_F(DemodulatorTest, SteadySignalDecidesEverySixteenthSampleFromTheEighth) {
  FeedAll(Blocks({0, 0, 0, 0}));
  EXPECT_EQ(decisions, (std::vector<int>{8, 24, 40, 56}));
  EXPECT_EQ(phases, (std::vector<int>{64, 64, 64, 64}));
  EXPECT_EQ(state().SteadyRun, 4) << "each decision passed a steady bit";
}

TEST_F(DemodulatorTest, ReversalsPullTheSecondDecisionOneSampleLater) {
  FeedAll(Blocks({0, 128, 0, 128, 0}));
  EXPECT_EQ(decisions, (std::vector<int>{8, 25, 41, 57, 73}));
  EXPECT_EQ(phases, (std::vector<int>{64, 192, 192, 192, 192}));
  EXPECT_EQ(state().SteadyRun, 0);
  EXPECT_EQ(state().ReversalRun, 4);
}

TEST_F(DemodulatorTest, JumpTestComparesPlainByteValues) {
  struct Case {
    uint8_t jump_phase;
    uint8_t sample;
    bool jump;
  };
  constexpr Case kCases[] = {
      {100, 164, false},  // exactly a quarter turn is no jump
      {100, 166, true},  {100, 36, false},
      {100, 34, true},   {4, 252, true},  // 8 units apart on the circle, 248 as plain numbers
      {252, 4, true},    {0, 128, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << int(c.jump_phase) << " -> " << int(c.sample));
    state().JumpPhase = c.jump_phase;
    state().SymbolClock = 10000;
    Feed(c.sample);
    // 10000 + 2048 = 12048; x 0.98 = 11807.04.
    EXPECT_EQ(state().SymbolClock, c.jump ? 11807 + 2048 : 10000 + 4096);
    EXPECT_EQ(state().JumpPhase, c.jump ? c.sample : c.jump_phase);
  }
}

TEST_F(DemodulatorTest, ScalingRoundsHalvesAwayFromZero) {
  struct Case {
    int16_t clock;  // before the sample
    int16_t after;
  };
  constexpr Case kCases[] = {
      {-2048 + 25, 25 + 2048},               // 24.5 -> 25
      {-2048 - 25, -25 + 2048},              // -24.5 -> -25
      {1225 - 2048, 1201 + 2048},            // 1200.5 -> 1201
      {-1225 - 2048, -1201 + 2048},          // -1200.5 -> -1201
      {32767 - 2048, 32112 + 2048 - 65536},  // 32111.66 -> 32112, then wraps
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.clock);
    state().JumpPhase = 0;
    state().SymbolClock = c.clock;
    Feed(128);
    EXPECT_EQ(state().SymbolClock, c.after);
  }
}

TEST_F(DemodulatorTest, OverflowInTheFirstHalfStepOfAJumpIsADecision) {
  state().SymbolClock = 31000;  // + 2048 wraps to -32488, x 0.98 = -31838.24
  state().JumpPhase = 0;
  EXPECT_TRUE(Feed(128));
  EXPECT_EQ(state().SymbolClock, -31838 + 2048);
}

TEST_F(DemodulatorTest, BitIsOneBelowAQuarterTurnPastSteady) {
  struct Case {
    uint8_t earlier;
    uint8_t now;
    uint8_t decision_phase;
    bool steady;
  };
  constexpr Case kCases[] = {
      {0, 194, 126, true},  // phase change 62
      {0, 192, 128, false}, {0, 66, 254, false}, {0, 64, 0, true}, {10, 10, 64, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(int(c.now));
    ResetDemodulator();
    ResetDecoders();
    state().PhaseHistory.fill(c.earlier);
    state().JumpPhase = c.now;  // keep the clock unscaled
    state().SymbolClock = 32767 - 4096 + 1;
    ASSERT_TRUE(Feed(c.now));
    EXPECT_EQ(state().DecisionPhase, c.decision_phase);
    EXPECT_EQ(state().SteadyRun, c.steady ? 1 : 0);
    EXPECT_EQ(state().ReversalRun, c.steady ? 0 : 1);
  }
}

TEST_F(DemodulatorTest, PlotsEveryDecisionWhateverTheSwitches) {
  terminal->tuning().TxOn = true;
  FeedAll(Blocks({0, 0, 0}));
  EXPECT_EQ(decisions.size(), 3u);
  EXPECT_EQ(phases, (std::vector<int>{64, 64, 64}));
  EXPECT_EQ(terminal->scope().ScopeTrail()[2].x, 72);
  EXPECT_EQ(terminal->scope().ScopeTrail()[2].y, 8) << "a steady symbol plots at the top";
}

// A phase that turns by 126 units a symbol: reversals that AFC sees 2 units off,
// and so raises RxFreq by 62 steps of kAfcStep each.
class DemodulatorAfcTest : public DemodulatorTest {
 protected:
  void SetUp() override {
    terminal->tuner().TuneTo(1000.0, TuneCause::kSet);
    rx().SetAfc(true);
  }
  // Feeds n symbols of the turning phase; how many AFC steps RxFreq moved by.
  double Symbols(int n) {
    const double before = RxFreq();
    for (int s = 0; s < n; ++s) {
      for (int i = 0; i < 16; ++i) Feed(phase_);
      phase_ = static_cast<uint8_t>(phase_ + 126);
    }
    return (RxFreq() - before) / (62 * kAfcStep);
  }
  uint8_t phase_ = 0;
};

TEST_F(DemodulatorAfcTest, AfcFollowsCarrierDetectOfTheSameSymbol) {
  // The first decision (sample 8) sees no change; the next 17 are reversals.
  EXPECT_NEAR(Symbols(18), 0.0, 1e-6);
  EXPECT_FALSE(rx().DcdOn());
  // The 18th reversal switches DCD on, and AFC acts on that same symbol.
  EXPECT_NEAR(Symbols(1), 1.0, 1e-6);
  EXPECT_TRUE(rx().DcdOn());
  EXPECT_NEAR(Symbols(3), 3.0, 1e-6);
}

TEST_F(DemodulatorAfcTest, AfcHeldWhileTransmittingOrSwitchedOff) {
  Symbols(20);
  ASSERT_TRUE(rx().DcdOn());
  terminal->tuning().TxOn = true;
  EXPECT_NEAR(Symbols(4), 0.0, 1e-6);
  terminal->tuning().TxOn = false;
  rx().SetAfc(false);
  EXPECT_NEAR(Symbols(4), 0.0, 1e-6);
}

TEST_F(DemodulatorAfcTest, NoAfcOnTheSymbolThatSwitchesCarrierDetectOff) {
  state().DcdOn = true;
  state().SteadyRun = 17;
  state().PhaseHistory.fill(2);  // the next steady decision sees the phase fall by 2
  state().JumpPhase = 0;
  state().SymbolClock = 32767 - 4096 + 1;
  const double before = RxFreq();
  ASSERT_TRUE(Feed(0));
  EXPECT_FALSE(rx().DcdOn());
  EXPECT_EQ(RxFreq(), before);
}

}  // namespace
}  // namespace kavel
