// The real program on a serial line (a pty, the test acting as the modem): it answers
// requests with the start-up frequency and NET flag, and however it ends (a stop
// signal, F10, no screen) the line is handed back as it was found. A device it
// cannot use is one line and exit code 74.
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

// Starts the program on device with stderr to err_path; the child's pid. A screen
// other than the headless one is asked for through SDL's video driver variable.
pid_t Start(const std::string& device, const std::string& err_path, const char* keys = nullptr,
            const char* video_driver = nullptr) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int null_fd = ::open("/dev/null", O_RDWR);
  const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(null_fd, 0);
  ::dup2(null_fd, 1);
  ::dup2(err_fd, 2);
  std::vector<const char*> args = {"kavel", "--modem", "serial", "--serial-device", device.c_str()};
  if (video_driver != nullptr) {
    ::setenv("SDL_VIDEODRIVER", video_driver, 1);
  } else {
    args.push_back("--headless");
  }
  if (keys != nullptr) {
    args.push_back("--keys");
    args.push_back(keys);
  }
  args.push_back(nullptr);
  ::execv(kProgram.c_str(), const_cast<char* const*>(args.data()));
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

TEST_F(ProgramLinkTest, EveryWayOutHandsTheLineBack) {
  char keys[] = "/tmp/kavel-keys-XXXXXX";
  const int keys_fd = ::mkstemp(keys);
  ASSERT_GE(keys_fd, 0);
  const std::string script = "{wait 0.3}{F10}";
  ASSERT_EQ(::write(keys_fd, script.data(), script.size()), static_cast<ssize_t>(script.size()));
  ::close(keys_fd);

  struct Case {
    const char* name;
    int signal;  // sent once the link answers; 0: the program ends by itself
    const char* keys;
    const char* video_driver;
    int exit_code;
  };
  const Case kCases[] = {
      {"SIGTERM", SIGTERM, nullptr, nullptr, 128 + SIGTERM},
      {"SIGINT", SIGINT, nullptr, nullptr, 128 + SIGINT},
      {"SIGHUP", SIGHUP, nullptr, nullptr, 128 + SIGHUP},
      {"F10", 0, keys, nullptr, 0},
      {"no screen", 0, nullptr, "kavel-no-such-driver", 69},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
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

    const pid_t pid = Start(modem.slave(), err_path, c.keys, c.video_driver);
    ASSERT_GT(pid, 0);
    if (c.signal != 0) {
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
      ASSERT_EQ(::kill(pid, c.signal), 0);
    }
    EXPECT_EQ(WaitForExit(pid, 10s), c.exit_code) << ReadFile(err_path);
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
  ::unlink(keys);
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
