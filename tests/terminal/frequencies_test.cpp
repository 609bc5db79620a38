// Receive and transmit frequencies: the frequency word, the panel text and its
// erase-by-redraw, NET following, the tuning bounds and the speaker tone.
#include "terminal/frequencies.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "link/contract.h"
#include "tests/fakes/fakes.h"

namespace kavel {
namespace {

using Log = std::vector<std::string>;

class FrequenciesTest : public ::testing::Test, public testing::TerminalFixture {
 protected:
  // Start-up's order: RX 1000.0 with NET still off, then TX 1000.0, then NET on.
  void StartUp() {
    SetRxFreq(1000.0);
    SetTxFreq(1000.0);
    NetOn() = true;
    graphics.log.clear();
  }
  Frequencies& freq() { return terminal->frequencies(); }
  void SetRxFreq(double f) { freq().SetRxFreq(f); }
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

TEST_F(FrequenciesTest, StartUpDrawsRxThenTxAndSetsTheWord) {
  SetRxFreq(1000.0);
  SetTxFreq(1000.0);
  EXPECT_EQ(FreqWord(), 1 << 21);
  EXPECT_EQ(graphics.log, (Log{"colour 1", "text 150,0        0.0   ", "colour 15",
                               "text 150,0 RX= 1000.0 Hz", "colour 1", "text 150,15        0.0   ",
                               "colour 15", "text 150,15 TX= 1000.0 Hz"}));
}

TEST_F(FrequenciesTest, LeftErasesTheOldDigitsOnlyAndNetCarriesTx) {
  StartUp();
  SetRxFreq(RxFreq() - 1.0);
  EXPECT_EQ(RxFreq(), 999.0);
  EXPECT_EQ(TxFreq(), 999.0);
  EXPECT_EQ(graphics.log, (Log{"colour 1", "text 150,0     1000.0   ", "colour 15",
                               "text 150,0 RX=  999.0 Hz", "colour 1", "text 150,15     1000.0   ",
                               "colour 15", "text 150,15 TX=  999.0 Hz"}));
}

TEST_F(FrequenciesTest, SameTextChangesTheWordButDrawsNothing) {
  StartUp();
  SetRxFreq(1000.02);
  EXPECT_EQ(RxFreq(), 1000.02);
  EXPECT_EQ(FreqWord(), FrequencyWord(1000.02));
  EXPECT_NE(FreqWord(), 1 << 21);
  EXPECT_EQ(TxFreq(), 1000.0);
  EXPECT_TRUE(graphics.log.empty());
}

TEST_F(FrequenciesTest, TxStaysWhileNetIsOffAndCatchesUpOnTheNextChange) {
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

TEST_F(FrequenciesTest, TxRedrawsEvenTheSameValue) {
  StartUp();
  SetTxFreq(1000.0);
  EXPECT_EQ(graphics.log, (Log{"colour 1", "text 150,15     1000.0   ", "colour 15",
                               "text 150,15 TX= 1000.0 Hz"}));
}

// The modem can only tune below half its sample rate, and a frequency below zero
// would go out as a 24-bit two's complement it reads as a tone near 4000 Hz.
TEST_F(FrequenciesTest, RxIsKeptWithinTheModemsBand) {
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

TEST_F(FrequenciesTest, ToneIsTunedOnlyWhenSwitchedOn) {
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

}  // namespace
}  // namespace kavel
