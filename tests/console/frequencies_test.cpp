// Receive and transmit frequencies: the frequency word, the panel text and its
// erase-by-redraw, NET following, the tuning bounds and the speaker tone.
#include "console/frequencies.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/labels.h"
#include "tests/fakes/fakes.h"

namespace kavel {
namespace {

using Log = std::vector<std::string>;

class FrequenciesTest : public ::testing::Test, public testing::TerminalFixture {
 protected:
  // Start-up's order: RX 1000.0 with NET still off, then TX 1000.0, then NET on.
  void StartUp() {
    // Stored directly, so the call that follows starts from 0.0 whatever RX held before, and sees
    // its text change.
    RxFreq = 0.0;
    SetRxFreq(1000.0);
    SetTxFreq(1000.0);
    NetOn = true;
    // Drops the start-up drawing, so a test that begins with StartUp compares only what its own
    // calls draw.
    graphics.log.clear();
  }
};

TEST(FrequencyTextTest, RoundsToOneDecimalRightAlignedInSeven) {
  struct Case {
    double f;
    const char* text;
  };
  // The width of seven is a minimum: 123456.0 takes eight characters and is not cut. The exact
  // half 1000.25 rounds away from zero to 1000.3, and -0.04 rounds to zero without keeping its
  // minus sign.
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
  // One step of the word is 8000 / 2^24 Hz, so 1000 Hz gives 2^24 / 8 = 2^21. The factor 2.5
  // places a frequency exactly between words 2 and 3, with no error from the division by a power
  // of two.
  constexpr Case kCases[] = {
      {1000.0, 1 << 21},
      {1001.0, 2099249},               // 2099249.15: rounds down
      {8000.0 / 16777216.0 * 2.5, 3},  // an exact half rounds away from zero
      {-8000.0 / 16777216.0 * 2.5, -3},
      {4000.0, 1 << 23},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.f);
    EXPECT_EQ(FrequencyWord(c.f), c.word);
  }
}

// The erasing text has blanks in place of "RX=" and " Hz", so only the seven-character number is
// drawn over. TX still erases 0.0, which shows that the RX change before it did not carry TX
// along.
TEST_F(FrequenciesTest, StartUpDrawsRxThenTxAndSetsTheWord) {
  RxFreq = 0.0;
  SetRxFreq(1000.0);
  SetTxFreq(1000.0);
  EXPECT_EQ(FreqWord.load(), 1 << 21);
  EXPECT_EQ(graphics.log, (Log{"colour 1", "text 150,0        0.0   ", "colour 15",
                               "text 150,0 RX= 1000.0 Hz", "colour 1", "text 150,15        0.0   ",
                               "colour 15", "text 150,15 TX= 1000.0 Hz"}));
}

TEST_F(FrequenciesTest, LeftErasesTheOldDigitsOnlyAndNetCarriesTx) {
  StartUp();
  SetRxFreq(RxFreq - 1.0);
  EXPECT_EQ(RxFreq, 999.0);
  EXPECT_EQ(TxFreq, 999.0);
  EXPECT_EQ(graphics.log, (Log{"colour 1", "text 150,0     1000.0   ", "colour 15",
                               "text 150,0 RX=  999.0 Hz", "colour 1", "text 150,15     1000.0   ",
                               "colour 15", "text 150,15 TX=  999.0 Hz"}));
}

TEST_F(FrequenciesTest, SameTextChangesTheWordButDrawsNothing) {
  StartUp();
  SetRxFreq(1000.02);
  EXPECT_EQ(RxFreq, 1000.02);
  EXPECT_EQ(FreqWord.load(), FrequencyWord(1000.02));
  EXPECT_NE(FreqWord.load(), 1 << 21);
  EXPECT_EQ(TxFreq, 1000.0);
  EXPECT_TRUE(graphics.log.empty());
}

TEST_F(FrequenciesTest, TxStaysWhileNetIsOffAndCatchesUpOnTheNextChange) {
  StartUp();
  NetOn = false;
  for (int i = 0; i < 3; ++i) SetRxFreq(RxFreq + 1.0);
  EXPECT_EQ(RxFreq, 1003.0);
  EXPECT_EQ(TxFreq, 1000.0);
  // Switching NET on moves nothing by itself. The next RX change then gives TX the RX value,
  // 1004.0, and not its own value plus one step.
  NetOn = true;
  EXPECT_EQ(TxFreq, 1000.0);
  graphics.log.clear();
  SetRxFreq(RxFreq + 1.0);
  EXPECT_EQ(TxFreq, 1004.0);
  EXPECT_EQ(graphics.log.back(), "text 150,15 TX= 1004.0 Hz");
}

// Unlike RX, TX has no shortcut for unchanged text: the same value is erased and drawn again.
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
  // Starting half a hertz inside each bound makes the next step overshoot: -0.5 is held at 0.0 and
  // 4000.5 at 4000.0. Both bounds are themselves allowed.
  SetRxFreq(0.5);
  SetRxFreq(RxFreq - 1.0);
  EXPECT_EQ(RxFreq, 0.0);
  EXPECT_EQ(FreqWord.load(), 0);
  SetRxFreq(3999.5);
  SetRxFreq(RxFreq + 1.0);
  EXPECT_EQ(RxFreq, 4000.0);
  EXPECT_EQ(FreqWord.load(), 1 << 23);
  graphics.log.clear();
  // The request for 4001.0 is held at 4000.0, whose text is already shown, so nothing is drawn.
  SetRxFreq(RxFreq + 1.0);
  EXPECT_EQ(RxFreq, 4000.0);
  EXPECT_TRUE(graphics.log.empty());
}

TEST_F(FrequenciesTest, ToneIsTunedOnlyWhenSwitchedOn) {
  StartUp();
  SetSound(true);
  SetRxFreq(RxFreq + 1.0);
  EXPECT_TRUE(SoundOn);
  SetSound(false);
  EXPECT_FALSE(SoundOn);
  SetRxFreq(999.6);
  SetSound(true);
  // The whole list is compared, so switching on and the 1 Hz move after it must give one sound
  // event between them, not two.
  EXPECT_EQ(speaker.events, (std::vector<std::string>{"sound 1001", "nosound", "sound 1000"}));
}

}  // namespace
}  // namespace kavel
