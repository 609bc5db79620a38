// The terminal on a sound server of the test's own: a PulseAudio daemon on a private
// socket with null sinks. "Radio Out" is where kavel plays; its monitor, remapped
// as the source "Radio In", is where kavel listens. The default sink and the
// default source belong to two other sinks, so only the named devices can carry
// the signal back: a transmission typed into kavel must come back as exactly the
// text typed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/child_process.h"

namespace kavel {
namespace {

const std::string kBin = KAVEL_BIN_DIR;
constexpr int kRunTimeoutMs = 60000;
constexpr int kEndedBySigterm = 128 + SIGTERM;

// The daemon's program, or empty when it is not installed.
std::string FindPulseAudio() {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    const std::string path = std::string(dir) + "/pulseaudio";
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

bool Accepts(const std::string& socket_path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// A PulseAudio daemon in dir, on its own socket, with no system service, session
// bus or real-time scheduling. Runs as root too (it warns and carries on).
class PulseServer {
 public:
  ~PulseServer() { Stop(); }

  // False with the daemon's own words when it cannot start.
  bool Start(const std::string& dir, std::string* why) {
    const std::string program = FindPulseAudio();
    if (program.empty()) {
      *why = "pulseaudio is not installed (scripts/install-deps.sh installs it)";
      return false;
    }
    socket_ = dir + "/run/native";
    std::filesystem::create_directories(dir + "/run");
    std::filesystem::create_directories(dir + "/state");
    std::ofstream(dir + "/pulse.pa")
        << "load-module module-null-sink sink_name=other_out"
           " sink_properties=\"device.description='Other Out'\"\n"
           "load-module module-null-sink sink_name=silent"
           " sink_properties=\"device.description='Silent'\"\n"
           "load-module module-null-sink sink_name=radio_out"
           " sink_properties=\"device.description='Radio Out'\"\n"
           "load-module module-remap-source source_name=radio_in master=radio_out.monitor"
           " source_properties=\"device.description='Radio In'\"\n"
           "set-default-sink other_out\n"
           "set-default-source silent.monitor\n"
           // Last: once the socket answers, the devices are there.
           "load-module module-native-protocol-unix auth-anonymous=1 socket="
        << socket_ << "\n";
    daemon_ = Spawn(
        dir,
        {program, "-n", "--daemonize=no", "--system=false", "--exit-idle-time=-1",
         "--use-pid-file=no", "--realtime=no", "--high-priority=no", "--log-target=stderr", "-F",
         dir + "/pulse.pa"},
        {"HOME=" + dir, "XDG_RUNTIME_DIR=" + dir + "/run", "PULSE_RUNTIME_PATH=" + dir + "/run",
         "PULSE_STATE_PATH=" + dir + "/state", "DBUS_SESSION_BUS_ADDRESS=disabled:", "DISPLAY="});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Accepts(socket_)) {
      int status = 0;
      if (::waitpid(daemon_.pid, &status, WNOHANG) == daemon_.pid ||
          std::chrono::steady_clock::now() > end) {
        *why = "pulseaudio did not start: " + ReadOutput(daemon_, "", 1000);
        if (daemon_.pid > 0 && ::kill(daemon_.pid, 0) == 0) Stop();
        daemon_ = Child{};
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  void Stop() {
    if (daemon_.pid <= 0) return;
    ::kill(daemon_.pid, SIGTERM);
    if (Wait(daemon_, 10000) < 0) ADD_FAILURE() << "pulseaudio had to be killed";
    daemon_ = Child{};
  }

  // What a client sets to use this daemon.
  std::vector<std::string> ClientEnvironment() const {
    return {"PULSE_SERVER=unix:" + socket_, "SDL_AUDIODRIVER=pulseaudio",
            // libpulse keeps a few small allocations until the process ends, and
            // its rings are out of the thread checker's sight.
            "LSAN_OPTIONS=suppressions=" + std::string(KAVEL_SOURCE_DIR) +
                "/tests/tools/pulse_lsan.supp:print_suppressions=0",
            "TSAN_OPTIONS=halt_on_error=1:suppressions=" + std::string(KAVEL_SOURCE_DIR) +
                "/tests/tools/pulse_tsan.supp:print_suppressions=0"};
  }

 private:
  std::string socket_;
  Child daemon_;
};

class SoundDevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kavel_pulse_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::string why;
    if (!pulse_.Start(dir_, &why)) GTEST_SKIP() << why;
  }
  void TearDown() override {
    pulse_.Stop();
    std::filesystem::remove_all(dir_);
  }

  // Runs kavel headless on the daemon with a key script until its log holds
  // `expected`, then ends it with SIGTERM; its exit code.
  int RunKavelUntil(const std::string& keys, const std::vector<std::string>& args,
                    const std::string& expected) {
    std::ofstream(dir_ + "/keys.txt") << keys;
    std::vector<std::string> argv = {kBin + "/kavel", "--headless", "--keys", "keys.txt"};
    argv.insert(argv.end(), args.begin(), args.end());
    Child kavel = Spawn(dir_, argv, pulse_.ClientEnvironment());
    output_.clear();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunTimeoutMs);
    while (Log().find(expected) == std::string::npos && std::chrono::steady_clock::now() < end) {
      output_ += ReadOutput(kavel, "\n", 20);
    }
    ::kill(kavel.pid, SIGTERM);
    output_ += ReadOutput(kavel, "", kRunTimeoutMs);
    return Wait(kavel, kRunTimeoutMs);
  }

  std::string Log() { return ReadFile(dir_ + "/KAVEL.LOG"); }

  std::string dir_;
  PulseServer pulse_;
  std::string output_;
};

TEST_F(SoundDevicesTest, ListsTheDevicesByTheNamesTheOptionsTake) {
  Child kavel = Spawn(dir_, {kBin + "/kavel", "--list-audio"}, pulse_.ClientEnvironment());
  const std::string out = ReadOutput(kavel, "", 20000);
  EXPECT_EQ(Wait(kavel, 20000), 0) << out;
  const size_t capture = out.find("capture devices:");
  const size_t playback = out.find("playback devices:");
  ASSERT_NE(capture, std::string::npos) << out;
  ASSERT_NE(playback, std::string::npos) << out;
  EXPECT_NE(out.find("audio driver: pulseaudio"), std::string::npos) << out;
  EXPECT_NE(out.substr(capture, playback - capture).find("  Radio In\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  Radio Out\n", playback), std::string::npos) << out;
}

TEST_F(SoundDevicesTest, TransmissionGoesOutOneDeviceAndComesBackInTheOther) {
  const std::string text = "CQ de QK9ZZ round trip 73";
  EXPECT_EQ(RunKavelUntil(
                "{F8}{F5}" + text + "{F5}",
                {"--modem", "sound", "--audio-out", "Radio Out", "--audio-in", "Radio In"}, text),
            kEndedBySigterm)
      << output_;
  EXPECT_EQ(Log(), text) << output_;
}

TEST_F(SoundDevicesTest, TheDefaultDevicesCarryNothingBack) {
  // The same transmission on the defaults goes into the other sink: nothing is copied.
  const std::string text = "not heard";
  std::ofstream(dir_ + "/keys.txt") << "{F8}{F5}" + text + "{F5}{wait 8}{F10}";
  Child kavel =
      Spawn(dir_, {kBin + "/kavel", "--headless", "--keys", "keys.txt", "--modem", "sound"},
            pulse_.ClientEnvironment());
  const std::string out = ReadOutput(kavel, "", kRunTimeoutMs);
  EXPECT_EQ(Wait(kavel, kRunTimeoutMs), 0) << out;
  EXPECT_EQ(Log().find(text), std::string::npos) << Log();
}

}  // namespace
}  // namespace kavel
