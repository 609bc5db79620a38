// Automatic CQ and beacon: the whole transmission, and when the clock lets them start.
#include "transmitter/auto_cq.h"

#include <gtest/gtest.h>

#include "console/labels.h"
#include "frame/terminal.h"
#include "link/rings.h"
#include "tests/fakes/fakes.h"
#include "tests/transmitter/tx_helpers.h"
#include "transmitter/file_send.h"
#include "transmitter/keying.h"
#include "transmitter/morse.h"

namespace kavel::testing {
namespace {

class AutoCqTest : public ::testing::Test, public TerminalFixture {
 protected:
  AutoCqTest() {
    AlphabetMode = amVaricode;
    Callsign = "G4ABC";
    Qth = " in Leeds";
    BuildMessageTexts();
  }
  // Whether this pass of the checks queued anything.
  bool PassAt(int minute, int second) {
    clock.Set(12, minute, second);
    CheckAutoCq();
    CheckBeacon();
    return !DrainTxQueue().empty();
  }
  static std::string WithoutLineFeeds(std::string text) {
    std::erase(text, '\n');
    return text;
  }
  static std::string Identification() {
    SendCwId();
    return DrainedLetters();
  }
};

TEST_F(AutoCqTest, CqIsPreambleTextPostambleThenIdentification) {
  SendCq();
  EXPECT_FALSE(TxOn);
  const std::string sent = DrainedLetters();
  // Typed-text rules: the text's line feeds are dropped, lines end with CR alone.
  const std::string expected = Repeated('R', kPreambleLength) + Encoded(WithoutLineFeeds(CqText)) +
                               Repeated('S', kPreambleLength) + Identification();
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(TxLine.substr(TxLine.size() - 4), "\r\n\r\n") << "the text was echoed";
}

TEST_F(AutoCqTest, BeaconWhileAFileIsSentKeepsItsLineFeedsAndClearsTheArming) {
  SetFileSending(true);
  BeaconArmed = true;
  SendBeacon();
  EXPECT_FALSE(BeaconArmed);
  const std::string sent = DrainedLetters();
  const std::string expected = Repeated('R', kPreambleLength) + Encoded(BeaconText) +
                               Repeated('S', kPreambleLength) + Identification();
  EXPECT_EQ(sent, expected);
}

TEST_F(AutoCqTest, BeaconArmsInAnOddMinuteAndSendsInTheNextEvenOne) {
  struct Step {
    int minute, second;
    bool sends;
  };
  struct Case {
    const char* name;
    int on_minute;  // BEACON switched on at second 30 of this minute
    std::vector<Step> steps;
  };
  const Case kCases[] = {
      {"on in an even minute",
       0,
       {{0, 59, false},
        {1, 0, false},
        {1, 0, false},
        {2, 0, true},
        {2, 0, false},
        {2, 1, false},
        {3, 0, false},
        {4, 0, true}}},
      {"on in an odd minute", 1, {{2, 0, false}, {3, 0, false}, {4, 0, true}, {6, 0, false}}},
      {"a missed arming skips a cycle",
       0,
       {{1, 1, false}, {2, 0, false}, {3, 0, false}, {4, 0, true}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ResetAutoCq();
    BeaconOn = true;
    clock.Set(12, c.on_minute, 30);
    SendBeacon();  // what Alt-F2 does at once
    DrainTxQueue();
    for (const Step& s : c.steps) {
      SCOPED_TRACE(::testing::Message() << "12:" << s.minute << ":" << s.second);
      EXPECT_EQ(PassAt(s.minute, s.second), s.sends);
    }
  }
}

TEST_F(AutoCqTest, AutoCqStartsOncePerEvenMinute) {
  AutoCqOn = true;
  EXPECT_FALSE(PassAt(1, 0));
  EXPECT_TRUE(PassAt(2, 0));
  EXPECT_FALSE(PassAt(2, 0)) << "a second pass in the same second 0 queues no second CQ";
  EXPECT_FALSE(PassAt(2, 1));
  EXPECT_FALSE(PassAt(3, 0));
  EXPECT_TRUE(PassAt(4, 0));
  clock.Set(13, 4, 0);
  CheckAutoCq();
  EXPECT_FALSE(DrainTxQueue().empty()) << "the same minute an hour later is a new minute";
}

TEST_F(AutoCqTest, ChecksReadTheClockOnlyWhileTheirModeIsOnAndNeedAReadableClock) {
  EXPECT_FALSE(PassAt(2, 0));
  EXPECT_EQ(clock.reads, 0);

  clock.readable = false;
  AutoCqOn = true;
  BeaconOn = true;
  BeaconArmed = true;
  EXPECT_FALSE(PassAt(2, 0));
  EXPECT_FALSE(PassAt(3, 0));
  EXPECT_EQ(clock.reads, 4);
  EXPECT_TRUE(BeaconArmed);
}

}  // namespace
}  // namespace kavel::testing
