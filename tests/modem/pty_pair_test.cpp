// The pty pair the embedded modem talks through: the terminal's own termios port
// opens the far end, bytes pass both ways unchanged (raw: no echo, no CR/LF
// translation, no signal characters), and closing takes the device away.
#include "modem/pty_pair.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/posix/termios_port.h"

namespace kavel {
namespace {

std::vector<uint8_t> ReadMaster(int fd, size_t want) {
  std::vector<uint8_t> got;
  while (got.size() < want) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) break;
    uint8_t buffer[64];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.insert(got.end(), buffer, buffer + n);
  }
  return got;
}

std::vector<uint8_t> ReadPort(TermiosPort& port, size_t want) {
  std::vector<uint8_t> got;
  while (got.size() < want) {
    uint8_t buffer[64];
    size_t n = 0;
    if (port.Read(buffer, sizeof buffer, 1000, &n) != 0 || n == 0) break;
    got.insert(got.end(), buffer, buffer + n);
  }
  return got;
}

// Every byte value a phase sample or a packet byte can take, the line
// discipline's special characters among them.
std::vector<uint8_t> AllBytes() {
  std::vector<uint8_t> bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<uint8_t>(b));
  return bytes;
}

TEST(PtyPair, TerminalPortAndModemExchangeEveryByteUnchanged) {
  PtyPair pty;
  std::string error;
  ASSERT_TRUE(pty.Open(&error)) << error;
  ASSERT_EQ(pty.slave_path().rfind("/dev/pts/", 0), 0u) << pty.slave_path();

  TermiosPort port;
  ASSERT_EQ(port.Open(pty.slave_path(), 19200, &error), 0) << error;
  const std::vector<uint8_t> bytes = AllBytes();
  ASSERT_EQ(::write(pty.master(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  EXPECT_EQ(ReadPort(port, bytes.size()), bytes);
  for (uint8_t b : bytes) ASSERT_EQ(port.Write(b), 0);
  EXPECT_EQ(ReadMaster(pty.master(), bytes.size()), bytes);

  // Nothing came back on its own: the modem's samples are not echoed as control bytes.
  pollfd p{pty.master(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 20), 0);
  port.Close();
}

TEST(PtyPair, SamplesWrittenBeforeTheTerminalOpensAreNotEchoed) {
  PtyPair pty;
  std::string error;
  ASSERT_TRUE(pty.Open(&error)) << error;
  const uint8_t samples[] = {'\r', '\n', 0x03, 0x11, 0x13, 0x7F, 0x41};
  ASSERT_EQ(::write(pty.master(), samples, sizeof samples), static_cast<ssize_t>(sizeof samples));
  pollfd p{pty.master(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 20), 0) << "the master would read its own samples back";
}

TEST(PtyPair, CloseTakesTheDeviceAwayAndReopenGivesANewOne) {
  PtyPair pty;
  std::string error;
  // A closed pty's number is free for the next program that asks, and tests run side
  // by side: one of a few tries must find the closed device gone.
  bool gone = false;
  for (int attempt = 0; attempt < 5 && !gone; ++attempt) {
    ASSERT_TRUE(pty.Open(&error)) << error;
    const std::string first = pty.slave_path();
    pty.Close();
    EXPECT_EQ(pty.master(), -1);
    EXPECT_TRUE(pty.slave_path().empty());
    TermiosPort port;
    gone = port.Open(first, 19200, &error) != 0;
    port.Close();
  }
  EXPECT_TRUE(gone) << "the device of a closed pty still opens";
  pty.Close();  // twice is harmless
  ASSERT_TRUE(pty.Open(&error)) << error;
  EXPECT_GE(pty.master(), 0);
}

}  // namespace
}  // namespace kavel
