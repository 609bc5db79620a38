// Taking a lost line up again: what a device node is, and the rule that a
// pseudo-terminal never comes back while another device must be the same kind again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "link/contract.h"
#include "platform/posix/termios_port.h"

namespace kavel {
namespace {

// A pseudo-terminal as another program has it: the master held here, its slave with
// the settings a shell's terminal has (echo and line mode on).
class OtherProgramsPty {
 public:
  OtherProgramsPty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    slave_ = ::ptsname(master_);
  }
  ~OtherProgramsPty() {
    if (master_ >= 0) ::close(master_);
  }
  const std::string& slave() const { return slave_; }
  // The slave's local modes as they are now.
  tcflag_t LocalModes() const {
    const int fd = ::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t{};
    ::tcgetattr(fd, &t);
    ::close(fd);
    return t.c_lflag;
  }

 private:
  int master_ = -1;
  std::string slave_;
};

TEST(LineIdentityTest, TellsAPseudoTerminalFromOtherNodes) {
  OtherProgramsPty pty;
  ASSERT_FALSE(pty.slave().empty());
  LineIdentity id;
  ASSERT_EQ(IdentifyLine(pty.slave(), &id), 0);
  EXPECT_EQ(id.kind, LineKind::kPseudoTerminal);
  const int fd = ::open(pty.slave().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  LineIdentity opened;
  ASSERT_EQ(IdentifyOpenLine(fd, &opened), 0);
  ::close(fd);
  EXPECT_EQ(opened, id) << "the name and the open line agree";

  ASSERT_EQ(IdentifyLine("/dev/null", &id), 0);
  EXPECT_EQ(id.kind, LineKind::kCharacterDevice);
  EXPECT_EQ(id.major, 1u);
  EXPECT_EQ(id.minor, 3u);
  ASSERT_EQ(IdentifyLine("/tmp", &id), 0);
  EXPECT_EQ(id.kind, LineKind::kNotADevice);
  EXPECT_EQ(IdentifyLine("/nonexistent/ttyUSB0", &id), ENOENT);
}

TEST(LineIdentityTest, OnlyTheSameKindOfDeviceIsTakenUpAgain) {
  const LineIdentity usb0{LineKind::kCharacterDevice, 188, 0};
  const LineIdentity usb1{LineKind::kCharacterDevice, 188, 1};
  const LineIdentity console{LineKind::kCharacterDevice, 4, 1};
  const LineIdentity pts3{LineKind::kPseudoTerminal, 136, 3};
  const LineIdentity none{};
  struct Case {
    const char* what;
    LineIdentity before;
    LineIdentity now;
    bool allowed;
  };
  const Case kCases[] = {
      {"adapter back under its node", usb0, usb0, true},
      {"adapter back under a new node of its driver", usb0, usb1, true},
      {"name now leads to a console", usb0, console, false},
      {"name now leads to a pty", usb0, pts3, false},
      {"name now leads to a file", usb0, none, false},
      {"a pty, even the same number", pts3, pts3, false},
      {"a pty, now a serial line", pts3, usb0, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string why;
    EXPECT_EQ(MayTakeUpAgain("/dev/modem", c.before, c.now, &why), c.allowed);
    if (!c.allowed) {
      EXPECT_NE(why.find("/dev/modem"), std::string::npos) << why;
      EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    }
  }
}

TEST(TermiosReopenTest, APtyThatClosedIsNotTakenUpAgainWhenItsNumberGoesElsewhere) {
  // The modem's pty under a stable name; it closes, and the name then leads to
  // another program's terminal (the freed number handed to a new terminal window).
  char dir_template[] = "/tmp/kavel-reopen-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const std::string device = dir + "/modem";
  std::string error;
  TermiosPort port;
  {
    OtherProgramsPty modem;
    ASSERT_EQ(::symlink(modem.slave().c_str(), device.c_str()), 0);
    ASSERT_EQ(port.Open(device, kModemBaud, &error), 0) << error;
    EXPECT_EQ(port.identity().kind, LineKind::kPseudoTerminal);
    port.Close();
  }
  OtherProgramsPty window;
  ASSERT_FALSE(window.slave().empty());
  ::unlink(device.c_str());
  ASSERT_EQ(::symlink(window.slave().c_str(), device.c_str()), 0);
  const tcflag_t modes = window.LocalModes();
  ASSERT_NE(modes & ECHO, 0u);

  EXPECT_EQ(port.Reopen(device, kModemBaud, &error), ENODEV);
  EXPECT_NE(error.find("pseudo-terminal " + device), std::string::npos) << error;
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(window.LocalModes(), modes) << "the other program's terminal is left as it was";

  // Opening it on purpose (a new link, not a lost one) is still the caller's choice.
  TermiosPort fresh;
  EXPECT_EQ(fresh.Reopen(window.slave(), kModemBaud, &error), 0) << "never open: as Open";
  fresh.Close();
  ::unlink(device.c_str());
  ::rmdir(dir.c_str());
}

}  // namespace
}  // namespace kavel
