// The termios port on its own: devices it must refuse (and leave nothing open), and
// a line that hangs up under it.
#include "platform/posix/termios_port.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "link/contract.h"
#include "tests/link/pty_modem.h"

namespace kavel {
namespace {

// Counts directory entries, not just descriptors: ".", ".." and the descriptor opendir itself
// holds are included. The extra is the same on each call, so only the difference between two
// counts means anything. Returns -1 when the directory cannot be opened.
int OpenDescriptors() {
  int n = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (::readdir(dir) != nullptr) ++n;
  ::closedir(dir);
  return n;
}

TEST(TermiosPortTest, RefusesWhatIsNotAUsableSerialLineWithOneLineNamingIt) {
  // A writable array, because mkstemp replaces the X's in place; the table below then uses it as
  // the finished path.
  char file_template[] = "/tmp/kavel-not-a-tty-XXXXXX";
  const int file_fd = ::mkstemp(file_template);
  ASSERT_GE(file_fd, 0);
  ::close(file_fd);
  // A working terminal, so the last case can be refused only for its speed. It is opened before
  // the first count, so its descriptors appear in both.
  testing::PtyModem modem;
  ASSERT_TRUE(modem.ok());

  struct Case {
    std::string device;
    unsigned baud;
    int code;
    const char* reason;
  };
  const Case kCases[] = {
      {"/nonexistent/ttyUSB7", kModemBaud, ENOENT, "No such file"},
      {"/dev/null", kModemBaud, ENOTTY, "not a serial line"},
      {file_template, kModemBaud, ENOTTY, "not a serial line"},
      {"/tmp", kModemBaud, EISDIR, "Is a directory"},
      {modem.slave(), 12345, EINVAL, "unsupported line speed"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.device);
    const int before = OpenDescriptors();
    TermiosPort port;
    std::string error;
    EXPECT_EQ(port.Open(c.device, c.baud, &error), c.code);
    EXPECT_NE(error.find(c.device), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_FALSE(port.IsOpen());
    // The port is still in scope here, so its destructor cannot have closed a descriptor that a
    // failed Open left behind.
    EXPECT_EQ(OpenDescriptors(), before) << "nothing left open";
  }
  ::unlink(file_template);
}

TEST(TermiosPortTest, HangUpReadsAsAnErrorNotAsEndlessQuiet) {
  testing::PtyModem modem;
  ASSERT_TRUE(modem.ok());
  TermiosPort port;
  std::string error;
  ASSERT_EQ(port.Open(modem.slave(), kModemBaud, &error), 0) << error;
  uint8_t buffer[16];
  // Starts nonzero so that the 0 expected after the timeout must have been written by Read.
  size_t got = 1;
  EXPECT_EQ(port.Read(buffer, sizeof buffer, 10, &got), 0);
  EXPECT_EQ(got, 0u) << "a quiet line is a timeout";
  ASSERT_TRUE(modem.Send({0x42}));
  EXPECT_EQ(port.Read(buffer, sizeof buffer, 1000, &got), 0);
  ASSERT_EQ(got, 1u);
  EXPECT_EQ(buffer[0], 0x42);
  modem.Hangup();
  EXPECT_EQ(port.Read(buffer, sizeof buffer, 1000, &got), EIO);
  // The previous read left 1 here, so the failing read must also reset the count.
  EXPECT_EQ(got, 0u);
  port.Close();
  EXPECT_FALSE(port.IsOpen());
}

}  // namespace
}  // namespace kavel
