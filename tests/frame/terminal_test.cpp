// Start-up, main loop and shutdown against the platform fakes.
#include "frame/terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "console/frequencies.h"
#include "console/keyboard.h"
#include "alphabet/alphabet.h"
#include "console/labels.h"
#include "link/modem_link.h"
#include "link/rings.h"
#include "receiver/rx_text.h"
#include "tests/fakes/fakes.h"
#include "transmitter/encoders.h"
#include "transmitter/file_send.h"

namespace kavel {
namespace {

// Runs RunTerminal from start to exit on the fakes and checks the order of start-up: alphabet,
// optional modem start, serial link, graphics, then the main loop. A failure at one stage must
// give its own exit code, leave later stages untouched and release what was already open. A test
// hands over its port with ConfigureModemLink before the link opens, and ends a successful run
// with a queued F10 or a stop request. Results are read from the fakes' counters and from global
// state.
class TestHost : public TerminalHost {
 public:
  bool OpenGraphics(std::string* error) override {
    ++opened;
    if (fail) *error = "no display";
    return !fail;
  }
  void CloseGraphics() override { ++closed; }
  bool fail = false;
  int opened = 0;
  int closed = 0;
};

// Ends the main loop after a number of idle waits.
class CountingIdle : public Idle {
 public:
  void Wait(int max_ms) override {
    ++waits;
    longest = std::max(longest, max_ms);
    // The loop has no key to end it in this case, so the flag is what stops it, on the fifth wait
    // by default.
    if (waits >= stop_after) StopRequested = true;
  }
  void Wake() override {}
  int waits = 0;
  int longest = 0;
  int stop_after = 5;
};

class TerminalTest : public ::testing::Test, public testing::TerminalFixture {
 protected:
  int Run() { return RunTerminal(options, "/nonexistent", &host); }
  Options options;
  TestHost host;
  testing::FakeSerialPort port;
};

TEST_F(TerminalTest, StartsInTheDocumentedStateAndQuitsOnF10) {
  ConfigureModemLink(&port, "/dev/fake");
  // Queued before the run as two bytes, 0 and the key code, so the loop finds it waiting and ends.
  keyboard.Extended(kKeyF10);
  EXPECT_EQ(Run(), kExitOk);
  EXPECT_EQ(host.opened, 1);
  EXPECT_EQ(host.closed, 1);
  // Closing the fake port clears only its open flag, so the rate still shows how it was opened.
  EXPECT_EQ(port.baud, 19200u);
  EXPECT_FALSE(port.open) << "released at shutdown";
  EXPECT_EQ(AlphabetMode, amVaricode);
  EXPECT_FALSE(DcdOn);
  EXPECT_TRUE(NetOn);
  EXPECT_FALSE(AfcOn);
  EXPECT_FALSE(LogOn);
  EXPECT_FALSE(TxOn);
  EXPECT_FALSE(FileSending);
  EXPECT_TRUE(CrOnly);
  EXPECT_EQ(CharHandler, &TransmitChar);
  EXPECT_DOUBLE_EQ(RxFreq, 1000.0);
  EXPECT_DOUBLE_EQ(TxFreq, 1000.0);
  // 1 << 21 is 0x200000, the word that the answer codec's test pairs with 1000 Hz, so it agrees
  // with the two frequencies above.
  EXPECT_EQ(FreqWord.load(), 1 << 21);
  EXPECT_EQ(TxLine, std::string(40, ' '));
  EXPECT_EQ(CqText.size(), 151u);
  EXPECT_EQ(speaker.events.back(), "nosound");
  // The panel is set up before anything is drawn on it.
  ASSERT_GE(graphics.log.size(), 2u);
  // Rows 400 to 479 are the bottom 80 of a 480-row screen.
  EXPECT_EQ(graphics.log[0], "viewport 0,400 639,479");
  EXPECT_EQ(graphics.log[1], "background 1");
}

TEST_F(TerminalTest, MissingAlphabetStopsBeforeTheLinkIsTouched) {
  files.contents.erase("alphabet.dat");
  ConfigureModemLink(&port, "/dev/fake");
  EXPECT_EQ(Run(), kExitNoAlphabet);
  // The rate starts at 0 and is set only by a successful open.
  EXPECT_EQ(port.baud, 0u) << "the port was never opened";
  EXPECT_EQ(host.opened, 0);
}

TEST_F(TerminalTest, ModemStartsAfterTheAlphabetAndBeforeTheLinkOpens) {
  int started = 0;
  auto start = [&](std::string*) {
    ++started;
    EXPECT_EQ(VaricodeEncode[' '], 9) << "the alphabet is loaded";
    EXPECT_EQ(port.baud, 0u) << "the link is not open yet";
    // The port is configured inside the callback, which works only if the link is opened after it
    // returns. The device name checked below proves that this setting was used.
    ConfigureModemLink(&port, "/dev/pts/fake");
    return true;
  };
  keyboard.Extended(kKeyF10);
  EXPECT_EQ(RunTerminal(options, "/nonexistent", &host, start), kExitOk);
  EXPECT_EQ(started, 1);
  EXPECT_EQ(port.device, "/dev/pts/fake");

  files.contents.erase("alphabet.dat");
  // No key is queued for this run or the next; both must end before the main loop.
  EXPECT_EQ(RunTerminal(options, "/nonexistent", &host, start), kExitNoAlphabet);
  EXPECT_EQ(started, 1) << "nothing is started without an alphabet";

  files.contents["alphabet.dat"] = testing::ShippedAlphabet();
  auto refuse = [](std::string* why) {
    *why = "no sound card";
    return false;
  };
  // A modem that refuses to start gives the same exit code as a port that cannot be opened.
  EXPECT_EQ(RunTerminal(options, "/nonexistent", &host, refuse), kExitNoModemLink);
}

TEST_F(TerminalTest, GraphicsFailureReleasesTheLink) {
  ConfigureModemLink(&port, "/dev/fake");
  host.fail = true;
  EXPECT_EQ(Run(), kExitNoGraphics);
  // The rate shows that the link was opened before graphics failed, so the closed port below is a
  // real release and not a port left unused.
  EXPECT_EQ(port.baud, 19200u);
  EXPECT_FALSE(port.open);
}

TEST_F(TerminalTest, LinkFailureIsReportedAndNothingElseOpens) {
  port.open_error = ENOENT;
  ConfigureModemLink(&port, "/dev/none");
  EXPECT_EQ(Run(), kExitNoModemLink);
  EXPECT_EQ(host.opened, 0);
}

TEST_F(TerminalTest, IdleLoopWaitsAFewMillisecondsAndStopsOnRequest) {
  CountingIdle counting;
  Platform().idle = &counting;
  ConfigureModemLink(&port, "/dev/fake");
  EXPECT_EQ(Run(), kExitOk);
  // Exactly five waits means that the loop does not wait again once the stop is requested.
  EXPECT_EQ(counting.waits, 5);
  EXPECT_LE(counting.longest, 5);
  EXPECT_FALSE(port.open);
  EXPECT_EQ(host.closed, 1);
}

TEST_F(TerminalTest, FatalIoErrorReleasesThePortAndExitsWithItsCode) {
  // Anything in a pass may fail fatally; here the idle wait does, as a failing log would.
  struct FailingIdle : Idle {
    void Wait(int) override { RaiseIoError(ENOSPC); }
    void Wake() override {}
  } failing;
  Platform().idle = &failing;
  ConfigureModemLink(&port, "/dev/fake");
  ::testing::internal::CaptureStdout();
  // The error number itself is the exit code. Output is captured around the run because the report
  // is printed before RunTerminal returns.
  EXPECT_EQ(Run(), ENOSPC);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, FatalIoReport(ENOSPC) + "\n");
  EXPECT_FALSE(port.open);
  EXPECT_EQ(host.closed, 1);
}

TEST(FatalIoReportTest, GivesTheCodeOnOneLine) {
  const std::string report = FatalIoReport(ENOSPC);
  EXPECT_NE(report.find(std::to_string(ENOSPC)), std::string::npos);
  // The caller adds the line end, as the test above expects, so the report must not hold one.
  EXPECT_EQ(report.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace kavel
