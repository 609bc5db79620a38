// Push-to-talk: the option naming the line, the keying that follows the carrier, and the
// release on every way out. The logic runs on a recording control line; a real
// pseudo-terminal shows that a port without modem-control lines is refused.
#include "modem/ptt.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "modem/pty_pair.h"

namespace kavel {
namespace {

struct LineLog {
  std::vector<bool> sets;  // every Set, in order
  int fail_next = 0;       // how many of the next Sets fail
  bool destroyed = false;
};

class RecordingLine : public PttSink {
 public:
  explicit RecordingLine(LineLog* log) : log_(log) {}
  ~RecordingLine() override { log_->destroyed = true; }
  int Set(bool raised) override {
    log_->sets.push_back(raised);
    if (log_->fail_next > 0) {
      --log_->fail_next;
      return EIO;
    }
    return 0;
  }

 private:
  LineLog* log_;
};

TEST(PttOption, NamesADeviceAndOneLine) {
  struct Case {
    const char* option;
    bool ok;
    const char* device;
    bool rts;
  };
  constexpr Case kCases[] = {
      {"/dev/ttyUSB0:rts", true, "/dev/ttyUSB0", true},
      {"/dev/ttyS1:dtr", true, "/dev/ttyS1", false},
      {"/dev/serial/by-id/usb-x:if00:rts", true, "/dev/serial/by-id/usb-x:if00", true},
      {"/dev/ttyS0", false, "", false},
      {"/dev/ttyS0:cts", false, "", false},
      {":rts", false, "", false},
      {"/dev/ttyS0:RTS", false, "", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.option);
    std::string device;
    bool rts = false;
    std::string error;
    EXPECT_EQ(ParsePttOption(c.option, &device, &rts, &error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(device, c.device);
      EXPECT_EQ(rts, c.rts);
    } else {
      EXPECT_NE(error.find("DEVICE:rts"), std::string::npos);
    }
  }
}

TEST(PushToTalk, KeysOnlyOnChangesOfTheCarrier) {
  LineLog log;
  PushToTalk ptt;
  ptt.Attach(std::make_unique<RecordingLine>(&log));
  EXPECT_EQ(log.sets, std::vector<bool>{false}) << "cleared when taken over";
  for (bool carrier : {false, true, true, true, false, false, true}) ptt.Follow(carrier);
  EXPECT_EQ(log.sets, (std::vector<bool>{false, true, false, true}));
  EXPECT_TRUE(ptt.keyed());
}

TEST(PushToTalk, StaysKeyedUntilTheQueuedAudioAndTheTailHavePlayed) {
  LineLog log;
  PushToTalk ptt(400);
  ptt.Attach(std::make_unique<RecordingLine>(&log));
  ptt.Follow(true, 600, 80);
  ptt.Follow(false, 1000, 80);  // 1000 samples still to play, then 400 of tail
  EXPECT_EQ(ptt.release_in(), 1400u);
  int spans = 1;
  while (ptt.keyed() && spans < 100) {
    ptt.Follow(false, 500, 80);  // what is queued later does not move the release
    ++spans;
  }
  EXPECT_EQ(spans, 1 + (1400 + 79) / 80);
  EXPECT_EQ(log.sets, (std::vector<bool>{false, true, false}));

  // The carrier coming back during the hold keeps the transmitter keyed, untouched.
  ptt.Follow(true, 0, 80);
  ptt.Follow(false, 0, 80);
  ptt.Follow(false, 0, 80);
  ptt.Follow(true, 0, 80);
  EXPECT_EQ(log.sets, (std::vector<bool>{false, true, false, true}));
  EXPECT_EQ(ptt.release_in(), 0u);
  ptt.Close();
  EXPECT_EQ(log.sets.back(), false) << "closing does not wait";
}

TEST(PushToTalk, ReleasedOnCloseAndOnDestruction) {
  LineLog closed;
  {
    PushToTalk ptt;
    ptt.Attach(std::make_unique<RecordingLine>(&closed));
    ptt.Follow(true);
    ptt.Close();
    EXPECT_FALSE(ptt.keyed());
    EXPECT_FALSE(ptt.open());
    ptt.Follow(true);  // nothing left to key
  }
  EXPECT_EQ(closed.sets, (std::vector<bool>{false, true, false}));
  EXPECT_TRUE(closed.destroyed);

  LineLog dropped;
  {
    PushToTalk ptt;
    ptt.Attach(std::make_unique<RecordingLine>(&dropped));
    ptt.Follow(true);
  }
  EXPECT_EQ(dropped.sets.back(), false);
  EXPECT_TRUE(dropped.destroyed);
}

TEST(PushToTalk, AFailedReleaseIsTriedAgainAndCounted) {
  LineLog log;
  PushToTalk ptt;
  ptt.Attach(std::make_unique<RecordingLine>(&log));
  ptt.Follow(true);
  log.fail_next = 1;
  ptt.Follow(false);
  EXPECT_TRUE(ptt.keyed()) << "the radio may still be keyed";
  ptt.Follow(false);
  EXPECT_FALSE(ptt.keyed());
  EXPECT_EQ(ptt.failures(), 1);
  EXPECT_EQ(log.sets, (std::vector<bool>{false, true, false, false}));
}

// On a real serial port, when the machine has one: opening a port raises both lines,
// and an interface may key on either. Only lines are lowered here, never raised.
TEST(PushToTalk, OpeningAPortLeavesBothLinesDown) {
  const char* kPort = "/dev/ttyS0";
  const int watch = ::open(kPort, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  int bits = 0;
  if (watch < 0 || ::ioctl(watch, TIOCMGET, &bits) != 0) {
    if (watch >= 0) ::close(watch);
    GTEST_SKIP() << kPort << " is not a serial port with control lines here";
  }
  for (bool use_rts : {true, false}) {
    SCOPED_TRACE(use_rts ? "rts" : "dtr");
    std::string error;
    std::unique_ptr<PttSink> line = OpenSerialControlLine(kPort, use_rts, &error);
    ASSERT_NE(line, nullptr) << error;
    ASSERT_EQ(::ioctl(watch, TIOCMGET, &bits), 0);
    EXPECT_EQ(bits & (TIOCM_RTS | TIOCM_DTR), 0) << "bits " << bits;
  }
  ::close(watch);
}

TEST(PushToTalk, RefusesPortsWithoutTheLine) {
  PtyPair pty;
  std::string error;
  ASSERT_TRUE(pty.Open(&error)) << error;
  struct Case {
    std::string option;
    const char* reason;
  };
  const Case kCases[] = {
      {pty.slave_path() + ":rts", "has no RTS line"},  // a pty has no modem-control lines
      {pty.slave_path() + ":dtr", "has no DTR line"},
      {"/dev/no-such-port:rts", "cannot open push-to-talk port /dev/no-such-port"},
      {"/dev/ttyS0:up", "DEVICE:rts or DEVICE:dtr"},
      // Names from the command line come back quoted, control bytes and all.
      {"/dev/\x1b[2J\nx:rts", "cannot open push-to-talk port \"/dev/\\x1b[2J\\nx\": "},
      {"\x1b]0;t\x07", "not \"\\x1b]0;t\\x07\""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.option);
    PushToTalk ptt;
    error.clear();
    EXPECT_FALSE(ptt.Open(c.option, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_FALSE(ptt.open());
  }
}

}  // namespace
}  // namespace kavel
