// The window's clipboard on a real X server: text copied in the terminal is read by
// another program (xclip) from the clipboard and from the primary selection, as
// UTF-8, while the window answers requests in its idle wait. The test starts its own
// Xvfb on a display the server picks as free; without Xvfb or xclip it fails.
#include <SDL.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sdl/screen_host.h"

extern char** environ;

// On a real display SDL opens the desktop bus, whose library keeps a buffer to the
// end of the process; the other window tests run on SDL's dummy driver, which does not.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace kavel {
namespace {

using Clock = std::chrono::steady_clock;
// Generous: the machine may run the suite at several times its cores.
constexpr auto kBound = std::chrono::seconds(30);

// Starts a program found on PATH with its stdout on a pipe; its pid, or -1.
pid_t Start(const std::vector<std::string>& args, int* out) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return -1;
  }
  *out = fds[0];
  return pid;
}

// Reads fd until it closes or the deadline passes, running `between` in the gaps.
template <typename F>
std::string ReadAll(int fd, Clock::time_point deadline, F between, bool* closed) {
  std::string text;
  *closed = false;
  while (Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5) > 0) {
      char buffer[256];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) {
        *closed = true;
        break;
      }
      text.append(buffer, static_cast<size_t>(n));
    }
    between();
  }
  return text;
}

class WindowClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // -displayfd: the server takes the first free display and writes its number.
    int out = -1;
    xvfb_ = Start({"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                  &out);
    ASSERT_GT(xvfb_, 0) << "Xvfb is needed (apt package xvfb)";
    bool closed = false;
    std::string number;
    const auto deadline = Clock::now() + kBound;
    while (number.find('\n') == std::string::npos && Clock::now() < deadline && !closed) {
      number += ReadAll(out, Clock::now() + std::chrono::milliseconds(50), [] {}, &closed);
    }
    ::close(out);
    ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb gave no display";
    display_ = ":" + number.substr(0, number.find('\n'));
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
      const char* v = std::getenv(name);
      saved_.push_back({name, v != nullptr, v ? v : ""});
    }
    setenv("DISPLAY", display_.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_VIDEODRIVER", "x11", 1);
  }
  void TearDown() override {
    for (const Saved& s : saved_) {
      if (s.had) {
        setenv(s.name, s.value.c_str(), 1);
      } else {
        unsetenv(s.name);
      }
    }
    if (xvfb_ > 0) {
      ::kill(xvfb_, SIGTERM);
      ::waitpid(xvfb_, nullptr, 0);
    }
  }

  // What xclip reads from a selection, the window answering while it waits.
  std::string Paste(const char* selection, ScreenHost* host) {
    int out = -1;
    const pid_t pid = Start({"xclip", "-o", "-selection", selection}, &out);
    EXPECT_GT(pid, 0) << "xclip is needed (apt package xclip)";
    if (pid <= 0) return {};
    bool closed = false;
    const std::string text =
        ReadAll(out, Clock::now() + kBound, [host] { host->idle()->Wait(5); }, &closed);
    ::close(out);
    EXPECT_TRUE(closed) << "xclip did not finish";
    if (!closed) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << selection;
    return text;
  }

  struct Saved {
    const char* name;
    bool had;
    std::string value;
  };
  std::vector<Saved> saved_;
  pid_t xvfb_ = -1;
  std::string display_;
};

TEST_F(WindowClipboardTest, CopiedTextIsReadByAnotherProgramFromBothSelections) {
  std::atomic<bool> stop{false};
  ScreenOptions options;
  std::unique_ptr<ScreenHost> host = MakeScreenHost(options, nullptr, nullptr, &stop);
  std::string error;
  ASSERT_TRUE(host->OpenGraphics(&error)) << error;
  ASSERT_NE(host->clipboard(), nullptr);
  // Code page 437 as the screen holds it: 0x81 is u with diaeresis, 0xB0 a shade.
  host->clipboard()->SetText("cq de PA3XYZ \x81" "ber\n1003.0 \xB0");
  const std::string want = "cq de PA3XYZ \xC3\xBC" "ber\n1003.0 \xE2\x96\x91";
  EXPECT_EQ(Paste("clipboard", host.get()), want);
  EXPECT_EQ(Paste("primary", host.get()), want);
  host->CloseGraphics();
}

}  // namespace
}  // namespace kavel
