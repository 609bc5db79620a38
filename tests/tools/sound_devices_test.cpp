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
#include "tests/tools/pulse_server.h"

namespace kavel {
namespace {

const std::string kBin = KAVEL_BIN_DIR;
constexpr int kRunTimeoutMs = 120000;
constexpr int kEndedBySigterm = 128 + SIGTERM;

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

// A name that is not there is refused in one line that names the devices there are,
// so the operator need not run --list-audio to find the right one.
TEST_F(SoundDevicesTest, ADeviceNotFoundNamesTheDevicesThereAre) {
  struct Case {
    const char* option;
    const char* says;
  };
  constexpr Case kCases[] = {
      {"--audio-in",
       "cannot open soundcard \"Radio Inn\" for capture: no such device; the capture devices "
       "are "},
      {"--audio-out",
       "cannot open soundcard \"Radio Inn\" for playback: no such device; the playback "
       "devices are "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.option);
    Child kavel =
        Spawn(dir_, {kBin + "/kavel", "--headless", "--modem", "sound", c.option, "Radio Inn"},
              pulse_.ClientEnvironment());
    const std::string out = ReadOutput(kavel, "", kRunTimeoutMs);
    EXPECT_NE(Wait(kavel, kRunTimeoutMs), 0) << out;
    const size_t at = out.find(c.says);
    ASSERT_NE(at, std::string::npos) << out;
    const std::string line = out.substr(at, out.find('\n', at) - at);
    const std::string wanted =
        std::string(c.option) == "--audio-in" ? "\"Radio In\"" : "\"Radio Out\"";
    EXPECT_NE(line.find(wanted), std::string::npos) << line;
    EXPECT_NE(line.find("--list-audio"), std::string::npos) << line;
  }
}

TEST_F(SoundDevicesTest, TransmissionGoesOutOneDeviceAndComesBackInTheOther) {
  // The sound server runs in real time: on a machine loaded far beyond its cores it
  // may drop audio now and then, as a real one would. So the over is sent again,
  // after a pause, until one comes back whole; on an idle machine the first does.
  const std::string text = "CQ de QK9ZZ round trip 73";
  std::string keys = "{F8}";
  for (int over = 0; over < 5; ++over) keys += "{F5}" + text + "{F5}{wait 10}";
  EXPECT_EQ(RunKavelUntil(
                keys, {"--modem", "sound", "--audio-out", "Radio Out", "--audio-in", "Radio In"},
                text),
            kEndedBySigterm)
      << output_;
  EXPECT_NE(Log().find(text), std::string::npos) << Log() << "\n" << output_;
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
