// Receive and transmit frequencies: the frequency word, the panel text and its
// erase-by-redraw, NET following, the tuning bounds and the speaker tone.
#include "terminal/tuner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "link/contract.h"
#include "link/frequency_text.h"
#include "receiver/afc.h"
#include "tests/fakes/fakes.h"

namespace kavel {
namespace {

using Log = std::vector<std::string>;

class TunerTest : public ::testing::Test, public testing::TerminalFixture {
 protected:
  // Start-up's order: RX 1000.0 with NET still off, then TX 1000.0, then NET on.
  void StartUp() {
    SetRxFreq(1000.0);
    SetTxFreq(1000.0);
    NetOn() = true;
    graphics.log.clear();
  }
  Tuner& freq() { return terminal->tuner(); }
  void SetRxFreq(double f) { freq().TuneTo(f, TuneCause::kSet); }
  void SetTxFreq(double f) { freq().SetTxFreq(f); }
  void SetSound(bool on) { freq().SetSound(on); }
  double RxFreq() { return freq().RxFreq(); }
  double TxFreq() { return freq().TxFreq(); }
  bool SoundOn() { return freq().SoundOn(); }
  std::atomic<bool>& NetOn() { return terminal->tuning().NetOn; }
  int32_t FreqWord() { return terminal->tuning().FreqWord.load(); }
  // The word as FreqWord holds it (its 24 bits, as the modem is sent them).
  static int32_t FrequencyWord(double f) { return static_cast<int32_t>(kavel::FrequencyWord(f)); }
};

TEST(FrequencyTextTest, RoundsToOneDecimalRightAlignedInSeven) {
  struct Case {
    double f;
    const char* text;
  };
  constexpr Case kCases[] = {
      {1000.0, " 1000.0"},    {999.0, "  999.0"},   {0.0, "    0.0"},     {12345.0, "12345.0"},
      {123456.0, "123456.0"}, {1000.02, " 1000.0"}, {1000.25, " 1000.3"}, {-1000.25, "-1000.3"},
      {-0.04, "    0.0"},     {-3.0, "   -3.0"},    {999.96, " 1000.0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.f);
    EXPECT_EQ(FrequencyText(c.f), c.text);
  }
}

TEST(FrequencyWordTest, ScalesToTwoToTheTwentyFourthOfTheSampleRate) {
  struct Case {
    double f;
    int32_t word;
  };
  constexpr Case kCases[] = {
      {1000.0, 1 << 21},
      {1001.0, 2099249},               // 2099249.15: rounds down
      {8000.0 / 16777216.0 * 2.5, 3},  // an exact half rounds away from zero
      {-8000.0 / 16777216.0 * 2.5, -3},
      {4000.0, 1 << 23},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.f);
    // The word is kept in the 24 bits the modem is sent: a negative one as their
    // two's complement.
    EXPECT_EQ(FrequencyWord(c.f), static_cast<uint32_t>(c.word) & kFreqWordMask);
  }
}

TEST_F(TunerTest, StartUpDrawsRxThenTxAndSetsTheWord) {
  SetRxFreq(1000.0);
  SetTxFreq(1000.0);
  EXPECT_EQ(FreqWord(), 1 << 21);
  EXPECT_EQ(graphics.log, (Log{"colour 1", "text 150,0        0.0   ", "colour 15",
                               "text 150,0 RX= 1000.0 Hz", "colour 1", "text 150,15        0.0   ",
                               "colour 15", "text 150,15 TX= 1000.0 Hz"}));
}

TEST_F(TunerTest, LeftErasesTheOldDigitsOnlyAndNetCarriesTx) {
  StartUp();
  SetRxFreq(RxFreq() - 1.0);
  EXPECT_EQ(RxFreq(), 999.0);
  EXPECT_EQ(TxFreq(), 999.0);
  EXPECT_EQ(graphics.log, (Log{"colour 1", "text 150,0     1000.0   ", "colour 15",
                               "text 150,0 RX=  999.0 Hz", "colour 1", "text 150,15     1000.0   ",
                               "colour 15", "text 150,15 TX=  999.0 Hz"}));
}

TEST_F(TunerTest, SameTextChangesTheWordButDrawsNothing) {
  StartUp();
  SetRxFreq(1000.02);
  EXPECT_EQ(RxFreq(), 1000.02);
  EXPECT_EQ(FreqWord(), FrequencyWord(1000.02));
  EXPECT_NE(FreqWord(), 1 << 21);
  EXPECT_EQ(TxFreq(), 1000.0);
  EXPECT_TRUE(graphics.log.empty());
}

TEST_F(TunerTest, TxStaysWhileNetIsOffAndCatchesUpOnTheNextChange) {
  StartUp();
  NetOn() = false;
  for (int i = 0; i < 3; ++i) SetRxFreq(RxFreq() + 1.0);
  EXPECT_EQ(RxFreq(), 1003.0);
  EXPECT_EQ(TxFreq(), 1000.0);
  NetOn() = true;
  EXPECT_EQ(TxFreq(), 1000.0);
  graphics.log.clear();
  SetRxFreq(RxFreq() + 1.0);
  EXPECT_EQ(TxFreq(), 1004.0);
  EXPECT_EQ(graphics.log.back(), "text 150,15 TX= 1004.0 Hz");
}

TEST_F(TunerTest, TxRedrawsEvenTheSameValue) {
  StartUp();
  SetTxFreq(1000.0);
  EXPECT_EQ(graphics.log, (Log{"colour 1", "text 150,15     1000.0   ", "colour 15",
                               "text 150,15 TX= 1000.0 Hz"}));
}

// The modem can only tune below half its sample rate, and a frequency below zero
// would go out as a 24-bit two's complement it reads as a tone near 4000 Hz.
TEST_F(TunerTest, RxIsKeptWithinTheModemsBand) {
  StartUp();
  SetRxFreq(0.5);
  SetRxFreq(RxFreq() - 1.0);
  EXPECT_EQ(RxFreq(), 0.0);
  EXPECT_EQ(FreqWord(), 0);
  SetRxFreq(3999.5);
  SetRxFreq(RxFreq() + 1.0);
  EXPECT_EQ(RxFreq(), 4000.0);
  EXPECT_EQ(FreqWord(), 1 << 23);
  graphics.log.clear();
  SetRxFreq(RxFreq() + 1.0);
  EXPECT_EQ(RxFreq(), 4000.0);
  EXPECT_TRUE(graphics.log.empty());
}

TEST_F(TunerTest, ToneIsTunedOnlyWhenSwitchedOn) {
  StartUp();
  SetSound(true);
  SetRxFreq(RxFreq() + 1.0);
  EXPECT_TRUE(SoundOn());
  SetSound(false);
  EXPECT_FALSE(SoundOn());
  SetRxFreq(999.6);
  SetSound(true);
  EXPECT_EQ(speaker.events, (std::vector<std::string>{"sound 1001", "nosound", "sound 1000"}));
}

// The tuner stands alone: what changed reaches whoever listens, with why, and the
// tuner itself draws nothing.
class RecordingTuningEvents : public TuningEvents {
 public:
  void RxFreqChanged(double old_hz, double new_hz, TuneCause cause) override {
    rx.push_back({old_hz, new_hz, cause});
  }
  void TxFreqChanged(double, double new_hz) override { tx.push_back(new_hz); }
  void NetChanged(bool, bool on) override { net.push_back(on); }

  struct RxChange {
    double old_hz;
    double new_hz;
    TuneCause cause;
  };
  std::vector<RxChange> rx;
  std::vector<double> tx;
  std::vector<bool> net;
};

TEST(TunerEventsTest, EachVerbReportsItsCauseAndNetBringsTxAlong) {
  Tuning tuning;
  testing::FakeSpeaker speaker;
  RecordingTuningEvents events;
  Tuner tuner(&tuning, &speaker, &events);
  tuner.SetNet(true);
  tuner.TuneTo(1000.0, TuneCause::kSet);
  tuner.Nudge(-10.0);
  tuner.TuneTo(1500.0, TuneCause::kStation);
  // 126 is two units of error short of the ideal: enough such steps to move RX up by
  // 0.1 Hz make one shown change.
  const long steps = std::lround(0.1 / (2 * kAfcStep));
  for (long i = 0; i < steps; ++i) tuner.FollowAfc(126);

  ASSERT_EQ(events.rx.size(), 4u);
  EXPECT_EQ(events.rx[0].cause, TuneCause::kSet);
  EXPECT_EQ(events.rx[1].cause, TuneCause::kNudge);
  EXPECT_EQ(events.rx[1].new_hz, 990.0);
  EXPECT_EQ(events.rx[2].cause, TuneCause::kStation);
  EXPECT_EQ(events.rx[2].old_hz, 990.0);
  EXPECT_EQ(events.rx[3].cause, TuneCause::kAfc);
  EXPECT_NEAR(tuner.RxFreq(), 1500.1, 1e-9);
  EXPECT_EQ(events.tx.size(), 4u) << "NET carries TX with every shown change of RX";
  EXPECT_EQ(tuner.TxFreq(), events.rx.back().new_hz) << "TX follows when RX's tenths change";
  EXPECT_EQ(events.net, (std::vector<bool>{true}));
}

}  // namespace
}  // namespace kavel
