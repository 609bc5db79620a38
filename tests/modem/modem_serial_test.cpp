// The modem's end of a real serial line (kavel-modem --serial-device) is opened as the
// terminal's end is: raw 8N1 at the link's speed, and exclusively, so that two programs
// never share one line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "link/contract.h"
#include "modem/audio_choice.h"
#include "platform/posix/termios_port.h"

namespace kavel {
namespace {

TEST(ModemSerialTest, OpensARawExclusiveLineAndRefusesWhatIsNone) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slave = ::ptsname(master);

  std::string error;
  const int fd = OpenModemSerial(slave, &error);
  ASSERT_GE(fd, 0) << error;
  termios t{};
  ASSERT_EQ(::tcgetattr(fd, &t), 0);
  EXPECT_EQ(cfgetispeed(&t), B19200);
  EXPECT_EQ(cfgetospeed(&t), B19200);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
  EXPECT_NE(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);

  // The terminal cannot take the line the modem holds, nor a second modem.
  TermiosPort port;
  EXPECT_EQ(port.Open(slave, kModemBaud, &error), EBUSY);
  EXPECT_NE(error.find("in use"), std::string::npos) << error;
  EXPECT_EQ(OpenModemSerial(slave, &error), -1);
  EXPECT_NE(error.find("in use"), std::string::npos) << error;
  ::close(fd);
  ::close(master);

  EXPECT_EQ(OpenModemSerial("/dev/null", &error), -1);
  EXPECT_NE(error.find("/dev/null"), std::string::npos) << error;
  EXPECT_NE(error.find("not a serial line"), std::string::npos) << error;
  EXPECT_EQ(OpenModemSerial("/dev/no-such-line", &error), -1);
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

}  // namespace
}  // namespace kavel
