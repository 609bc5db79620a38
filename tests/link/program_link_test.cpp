// The real program on a serial line (a pty, the test acting as the modem): it answers
// requests with the start-up frequency and NET flag, and a stop signal ends it with
// the line handed back as it was found. A device it cannot use is one line and 74.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "link/contract.h"
#include "platform/posix/termios_port.h"
#include "tests/link/pty_modem.h"

namespace kavel {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

const std::string kProgram = std::string(KAVEL_BIN_DIR) + "/kavel";

// Starts the program on device with stderr to err_path; the child's pid.
pid_t Start(const std::string& device, const std::string& err_path) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int null_fd = ::open("/dev/null", O_RDWR);
  const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(null_fd, 0);
  ::dup2(null_fd, 1);
  ::dup2(err_fd, 2);
  ::execl(kProgram.c_str(), "kavel", "--headless", "--modem", "serial", "--serial-device",
          device.c_str(), static_cast<char*>(nullptr));
  ::_exit(127);
}

// Waits for the child to end; -1 if it is still running at the deadline (then killed).
int WaitForExit(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(5ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ReadFile(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

class ProgramLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    struct stat st {};
    if (::stat(kProgram.c_str(), &st) != 0) GTEST_SKIP() << "build the kavel target first";
    char path[] = "/tmp/kavel-stderr-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    err_path = path;
  }
  void TearDown() override {
    if (!err_path.empty()) ::unlink(err_path.c_str());
  }
  std::string err_path;
};

TEST_F(ProgramLinkTest, StopSignalEndsTheProgramAndHandsTheLineBack) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    testing::PtyModem modem;
    ASSERT_TRUE(modem.ok());
    // The test's own handle on the line: cooked, no echo, 9600 bit/s before the program.
    const int slave = ::open(modem.slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    termios found{};
    ASSERT_EQ(::tcgetattr(slave, &found), 0);
    found.c_lflag = ICANON;
    found.c_iflag = ICRNL | IXON;
    cfsetispeed(&found, B9600);
    cfsetospeed(&found, B9600);
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &found), 0);
    ASSERT_EQ(::tcgetattr(slave, &found), 0);

    const pid_t pid = Start(modem.slave(), err_path);
    ASSERT_GT(pid, 0);
    // Ask until the program answers with what start-up set: 1000 Hz, NET on.
    const Bytes expected = {SymOff, 0x20, 0x00, 0x00, 1};
    Bytes packet;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (packet != expected && std::chrono::steady_clock::now() < deadline) {
      ASSERT_TRUE(modem.Send({0x01, 0x00, 0x00, 0x00, 0x00}));
      packet = modem.Receive(5, 200);
      modem.Stray(5);
    }
    EXPECT_EQ(packet, expected) << ReadFile(err_path);

    ASSERT_EQ(::kill(pid, sig), 0);
    EXPECT_EQ(WaitForExit(pid, 5s), 128 + sig) << ReadFile(err_path);
    termios after{};
    ASSERT_EQ(::tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_iflag, found.c_iflag);
    EXPECT_EQ(after.c_oflag, found.c_oflag);
    EXPECT_EQ(after.c_cflag, found.c_cflag);
    EXPECT_EQ(after.c_lflag, found.c_lflag);
    TermiosPort next;
    std::string error;
    EXPECT_EQ(next.Open(modem.slave(), kModemBaud, &error), 0) << "lock released: " << error;
    next.Close();
    ::close(slave);
  }
}

TEST_F(ProgramLinkTest, UnusableDeviceIsOneLineAndExit74) {
  const std::string device = "/nonexistent/ttyUSB3";
  const pid_t pid = Start(device, err_path);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(WaitForExit(pid, 10s), 74);
  const std::string said = ReadFile(err_path);
  EXPECT_EQ(said, "kavel: cannot open " + device + ": No such file or directory\n");
}

}  // namespace
}  // namespace kavel
