// kavel-modem as its own program on a new pseudo-terminal, with kavel on the other
// side through --modem serial: the simulated band decodes, the terminal's own
// transmission comes back through a loopback modem and is recorded, and that
// recording replays through kavel's embedded modem. Bad choices end kavel-modem
// with a one-line reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "modem/wav_file.h"
#include "tests/tools/child_process.h"

namespace kavel {
namespace {

const std::string kBin = KAVEL_BIN_DIR;
constexpr int kRunTimeoutMs = 60000;
constexpr int kEndedBySigterm = 128 + SIGTERM;

class KavelModemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kavel_modem_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Starts kavel-modem; the path of its terminal side.
  std::string StartModem(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kBin + "/kavel-modem"};
    argv.insert(argv.end(), args.begin(), args.end());
    modem_ = Spawn(dir_, argv);
    const std::string out = ReadOutput(modem_, "\n", 10000);
    const std::string lead = "kavel-modem: terminal side is ";
    const size_t at = out.find(lead);
    EXPECT_NE(at, std::string::npos) << out;
    if (at == std::string::npos) return "";
    return out.substr(at + lead.size(), out.find('\n', at) - at - lead.size());
  }
  // Ends kavel-modem with SIGTERM; its exit code. What it said on the way out
  // (counts of trouble) is kept for failure messages.
  int StopModem() {
    ::kill(modem_.pid, SIGTERM);
    modem_output_ = ReadOutput(modem_, "", 10000);
    return Wait(modem_, 10000);
  }

  // Runs kavel headless with a key script until its log holds `expected` (a busy
  // machine only makes that take longer), then ends it with SIGTERM, which goes
  // through the normal shutdown. Its exit code.
  int RunKavelUntil(const std::string& keys, const std::vector<std::string>& args,
                    const std::string& expected) {
    std::ofstream(dir_ + "/keys.txt") << keys;
    std::vector<std::string> argv = {kBin + "/kavel", "--headless", "--keys", "keys.txt"};
    argv.insert(argv.end(), args.begin(), args.end());
    Child kavel = Spawn(dir_, argv);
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
  Child modem_;
  std::string output_;
  std::string modem_output_;
};

TEST_F(KavelModemTest, TerminalOnItsPtyDecodesTheSimulatedBand) {
  const std::string device = StartModem({"--modem", "sim", "--seed", "1", "--speed", "6"});
  ASSERT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;
  EXPECT_EQ(
      RunKavelUntil("{F8}",
                    {"--modem", "serial", "--serial-device", device, "--screenshot", "band.png"},
                    "QK2BO de QK1AL"),
      kEndedBySigterm)
      << output_;
  EXPECT_EQ(StopModem(), 0);
  EXPECT_NE(Log().find("QK2BO de QK1AL"), std::string::npos) << Log() << "\n" << modem_output_;
  EXPECT_GT(ReadFile(dir_ + "/band.png").size(), 0u);
}

TEST_F(KavelModemTest, OwnTransmissionLoopsBackAndItsRecordingReplays) {
  const std::string device = StartModem({"--modem", "loop", "--speed", "6", "--tx-wav", "tx.wav"});
  ASSERT_FALSE(device.empty());
  EXPECT_EQ(RunKavelUntil("{F8}{F5}round trip ok{F5}",
                          {"--modem", "serial", "--serial-device", device}, "round trip ok"),
            kEndedBySigterm)
      << output_;
  EXPECT_EQ(StopModem(), 0);
  EXPECT_NE(Log().find("round trip ok"), std::string::npos) << Log() << "\n" << modem_output_;

  // The recording, played to kavel's own embedded modem faster than real time.
  std::vector<float> audio;
  std::string error;
  ASSERT_TRUE(ReadWav(dir_ + "/tx.wav", &audio, &error)) << error;
  std::filesystem::remove(dir_ + "/KAVEL.LOG");
  // Headless on a recording, it may have ended by itself (exit 0) before the signal.
  const int replayed = RunKavelUntil(
      "{F8}", {"--modem", "wav:tx.wav", "--speed", "6", "--tx-wav", "again.wav"}, "round trip ok");
  EXPECT_TRUE(replayed == 0 || replayed == kEndedBySigterm) << replayed << "\n" << output_;
  EXPECT_NE(Log().find("round trip ok"), std::string::npos) << Log();
  ASSERT_TRUE(ReadWav(dir_ + "/again.wav", &audio, &error)) << error;
}

TEST_F(KavelModemTest, BadChoicesEndWithOneLineReasons) {
  std::ofstream(dir_ + "/junk.wav") << "this is no recording";
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* reason;
  };
  const Case kCases[] = {
      {{"--modem", "wav:missing.wav"}, 69, "missing.wav"},
      {{"--modem", "wav:junk.wav"}, 69, "junk.wav"},
      {{"--modem", "serial"}, 64, "choose its audio"},
      {{"--speed", "0"}, 64, "--speed"},
      {{"--ptt", "/dev/ttyS0"}, 64, "DEVICE:rts"},
      {{"--serial-device", "/dev/no-such-line"}, 74, "/dev/no-such-line"},
      {{"--modem", "bogus"}, 64, "--modem needs sim, sound, loop or wav:FILE, not bogus"},
      {{"--seed", "-1"}, 64, "--seed"},
      {{"--seed", "4294967296"}, 64, "--seed"},
      {{"--seed", " 5"}, 64, "not \" 5\""},
      {{"-x", ""}, 64, "unknown option -x"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    std::vector<std::string> argv = {kBin + "/kavel-modem"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Child modem = Spawn(dir_, argv);
    const std::string out = ReadOutput(modem, "", 10000);
    EXPECT_EQ(Wait(modem, 10000), c.code) << out;
    EXPECT_NE(out.find(c.reason), std::string::npos) << out;
  }
}

TEST_F(KavelModemTest, HelpAndVersionAreAnsweredNotTakenForAnArgument) {
  struct Case {
    const char* arg;
    const char* says;
  };
  for (const Case& c : {Case{"-h", "usage: kavel-modem"}, Case{"--help", "usage: kavel-modem"},
                        Case{"--version", "kavel-modem " KAVEL_VERSION "\n"}}) {
    SCOPED_TRACE(c.arg);
    Child modem = Spawn(dir_, {kBin + "/kavel-modem", c.arg});
    const std::string out = ReadOutput(modem, "", 10000);
    EXPECT_EQ(Wait(modem, 10000), 0) << out;
    EXPECT_EQ(out.find(c.says), 0u) << out;
  }
}

TEST_F(KavelModemTest, DirectoryNamedAlphabetDatIsPassedOverOrRefusedInOneLine) {
  ASSERT_EQ(::mkdir((dir_ + "/alphabet.dat").c_str(), 0700), 0);
  // With the installed copy beside the program: that one is used, as the terminal does.
  EXPECT_NE(StartModem({"--modem", "sim"}), "");
  EXPECT_EQ(StopModem(), 0) << modem_output_;

  // A copy of the program with no alphabet beside it: a one-line refusal, no abort.
  const std::string bin = dir_ + "/bin";
  ASSERT_TRUE(std::filesystem::create_directory(bin));
  std::filesystem::copy_file(kBin + "/kavel-modem", bin + "/kavel-modem");
  std::filesystem::permissions(bin + "/kavel-modem", std::filesystem::perms::owner_all);
  Child modem = Spawn(dir_, {bin + "/kavel-modem", "--modem", "sim"});
  const std::string out = ReadOutput(modem, "", 20000);
  EXPECT_EQ(Wait(modem, 20000), 69) << out;
  EXPECT_EQ(out,
            "kavel-modem: cannot find alphabet.dat for the simulated band (alphabet.dat is a "
            "directory, not a regular file)\n");
}

}  // namespace
}  // namespace kavel
