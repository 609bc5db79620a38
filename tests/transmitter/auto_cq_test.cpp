// Automatic CQ and beacon: the whole transmission, and when the clock lets them start.
#include <gtest/gtest.h>

#include "terminal/terminal.h"
#include "link/rings.h"
#include "tests/fakes/fakes.h"
#include "tests/transmitter/tx_helpers.h"
#include "transmitter/transmitter.h"

namespace kavel::testing {
namespace {

// Checks the symbols that a CQ and a beacon put in the transmit queue, and the clock times at
// which the periodic checks start them. The fixture builds a station with a fixed callsign, and
// each test drives its transmitter directly or sets the fake clock and runs the checks. Results
// are read by draining the queue. The helpers that build expected text use that same queue, so a
// test must take out the real transmission before it works out what to compare it with.
class AutoCqTest : public ::testing::Test, public TerminalFixture {
 protected:
  AutoCqTest() { StartStation(); }
  // A new terminal for G4ABC in Leeds, sending varicode.
  void StartStation() {
    UseCallsign("G4ABC", " in Leeds");
    UseAlphabet(*terminal, amVaricode);
  }
  Transmitter& tx() { return terminal->transmitter(); }
  TransmitterState& state() { return tx().state_for_test(); }
  std::string DrainedLetters() { return testing::DrainedLetters(*terminal); }
  std::string Encoded(const std::string& text) { return testing::Encoded(*terminal, text); }
  // Whether this pass of the checks queued anything.
  bool PassAt(int minute, int second) {
    // The hour is fixed at 12, so a test that needs another hour sets the clock itself. Draining
    // at the end leaves the queue empty, so the next pass reports only what it queued itself.
    clock.Set(12, minute, second);
    tx().CheckAutoCq();
    tx().CheckBeacon();
    return !DrainTxQueue(*terminal).empty();
  }
  static std::string WithoutLineFeeds(std::string text) {
    std::erase(text, '\n');
    return text;
  }
  std::string Identification() {
    tx().SendCwId();
    return DrainedLetters();
  }
};

TEST_F(AutoCqTest, CqIsPreambleTextPostambleThenIdentification) {
  tx().SendCq();
  // The transmitter is already switched off here, while the symbols of the whole transmission
  // still wait in the queue.
  EXPECT_FALSE(terminal->tuning().TxOn);
  const std::string sent = DrainedLetters();
  // Typed-text rules: the text's line feeds are dropped, lines end with CR alone.
  const std::string expected = Repeated('R', kPreambleLength) +
                               Encoded(WithoutLineFeeds(terminal->settings().CqText)) +
                               Repeated('S', kPreambleLength) + Identification();
  EXPECT_EQ(sent, expected);
  const std::string& line = tx().TxLine();
  EXPECT_EQ(line.substr(line.size() - 4), "\r\n\r\n") << "the text was echoed";
}

TEST_F(AutoCqTest, BeaconWhileAFileIsSentKeepsItsLineFeedsAndClearsTheArming) {
  // File sending switches off the typed-text rules, so the beacon text is compared below with its
  // line feeds left in.
  tx().SetFileSending(true);
  state().BeaconArmed = true;
  tx().SendBeacon();
  EXPECT_FALSE(tx().state().BeaconArmed);
  const std::string sent = DrainedLetters();
  const std::string expected = Repeated('R', kPreambleLength) +
                               Encoded(terminal->settings().BeaconText) +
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
  // Arming needs a pass at second 0 of an odd minute, and sending uses it up. In the second case
  // BEACON comes on at 1:30, so 2:00 finds nothing armed, 3:00 arms and 4:00 sends. No pass runs
  // at 5:00, so 6:00 stays silent.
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
    StartStation();
    tx().SetBeacon(true);
    clock.Set(12, c.on_minute, 30);
    // This beacon goes out at once and must be drained, or the first step would count it as its
    // own.
    tx().SendBeacon();  // what Alt-F2 does at once
    DrainTxQueue(*terminal);
    for (const Step& s : c.steps) {
      SCOPED_TRACE(::testing::Message() << "12:" << s.minute << ":" << s.second);
      EXPECT_EQ(PassAt(s.minute, s.second), s.sends);
    }
  }
}

TEST_F(AutoCqTest, AutoCqStartsOncePerEvenMinute) {
  tx().SetAutoCq(true);
  EXPECT_FALSE(PassAt(1, 0));
  EXPECT_TRUE(PassAt(2, 0));
  EXPECT_FALSE(PassAt(2, 0)) << "a second pass in the same second 0 queues no second CQ";
  EXPECT_FALSE(PassAt(2, 1));
  EXPECT_FALSE(PassAt(3, 0));
  EXPECT_TRUE(PassAt(4, 0));
  // Only the hour differs from the last CQ at 12:04:00, so remembering the minute alone would
  // block this one.
  clock.Set(13, 4, 0);
  tx().CheckAutoCq();
  EXPECT_FALSE(DrainTxQueue(*terminal).empty()) << "the same minute an hour later is a new minute";
}

TEST_F(AutoCqTest, ChecksReadTheClockOnlyWhileTheirModeIsOnAndNeedAReadableClock) {
  EXPECT_FALSE(PassAt(2, 0));
  EXPECT_EQ(clock.reads, 0);

  clock.readable = false;
  tx().SetAutoCq(true);
  tx().SetBeacon(true);
  // Armed by hand, so an even minute would send if the clock could be read.
  state().BeaconArmed = true;
  EXPECT_FALSE(PassAt(2, 0));
  EXPECT_FALSE(PassAt(3, 0));
  // Two passes with two checks each make four reads, so a failed read does not stop later
  // attempts.
  EXPECT_EQ(clock.reads, 4);
  EXPECT_TRUE(tx().state().BeaconArmed);
}

}  // namespace
}  // namespace kavel::testing
