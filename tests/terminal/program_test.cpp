// The built terminal as a user starts it: headless, with a key script.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "modem/wav_file.h"

namespace {

namespace fs = std::filesystem;

struct Result {
  int status;
  std::string out;
};

// Runs a shell command in dir, capturing standard output and error together.
Result RunIn(const fs::path& dir, const std::string& command) {
  const std::string full = "cd '" + dir.string() + "' && " + command + " 2>&1";
  FILE* pipe = popen(full.c_str(), "r");
  std::string out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("kavel-program-" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  void WriteKeys(const std::string& script) { std::ofstream(dir / "keys.txt") << script; }
  fs::path dir;
  const std::string kavel = std::string(KAVEL_BIN_DIR) + "/kavel";
};

TEST_F(ProgramTest, StartsFromAnyDirectoryAndQuitsOnF10) {
  WriteKeys("{wait 0.3}{F10}");
  const Result r = RunIn(dir, kavel + " --headless --modem loop --keys keys.txt");
  EXPECT_EQ(r.status, 0) << r.out;
}

TEST_F(ProgramTest, UsageAndVersion) {
  EXPECT_EQ(RunIn(dir, kavel + " --version").status, 0);
  const Result help = RunIn(dir, kavel + " --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--serial-device"), std::string::npos);
  const Result bad = RunIn(dir, kavel + " --no-such-option");
  EXPECT_EQ(bad.status, 64);
  EXPECT_NE(bad.out.find("unknown option --no-such-option"), std::string::npos);
  EXPECT_EQ(RunIn(dir, kavel + " COM1").status, 64);
  const Result dash_h = RunIn(dir, kavel + " -h");
  EXPECT_EQ(dash_h.status, 0) << dash_h.out;
  EXPECT_EQ(dash_h.out, help.out) << "-h is help, not a PORT";
}

TEST_F(ProgramTest, AKeyScriptThatCannotBePlayedToItsEndSaysSoOnOneLine) {
  // Checked whole at the start; changed on disk beyond its first chunk while it plays.
  // F8 opens KAVEL.LOG, which shows the script is playing; the change is made then,
  // within the wait that follows, and the program is ended once it has said so (as
  // the keys stop, while it runs). Each
  // step waits on what it needs (with a bound of a minute), never on a fixed time, so
  // a busy machine only makes it slower.
  std::string script = "{F8}{wait 3}";
  while (script.size() < 70000) script += "{wait 0}";
  WriteKeys(script + "{F10}");
  const std::string until = "i=0; while ! COND && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done; ";
  auto wait_for = [&](const std::string& cond) {
    std::string s = until;
    s.replace(s.find("COND"), 4, cond);
    return s;
  };
  const Result r = RunIn(dir, "{ " + kavel +
                                  " --headless --modem loop --keys keys.txt 2>err.txt & pid=$!; " +
                                  wait_for("[ -e KAVEL.LOG ]") +
                                  "printf '{Bo\\033gus}' | dd of='" +
                                  (dir / "keys.txt").string() +
                                  "' bs=1 seek=69002 conv=notrunc 2>/dev/null; " +
                                  wait_for("grep -q 'gus' err.txt") +
                                  "kill -TERM $pid; wait $pid; s=$?; cat err.txt; exit $s; }");
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.out;
  // The one line about the script (a loaded machine may add a line about audio stalls).
  const size_t at = r.out.find("Bo\\x1bgus");
  ASSERT_NE(at, std::string::npos) << r.out;
  const size_t start = r.out.rfind('\n', at) == std::string::npos ? 0 : r.out.rfind('\n', at) + 1;
  EXPECT_EQ(r.out.compare(start, 7, "kavel: "), 0) << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
}

TEST_F(ProgramTest, WithoutAnAlphabetItSaysSoAndFails) {
  // A copy of the program with no alphabet beside it and none in the current directory.
  fs::copy_file(kavel, dir / "kavel");
  const Result r = RunIn(dir, "./kavel --headless");
  EXPECT_EQ(r.status, 66);
  EXPECT_EQ(r.out, "Unable to load varicode alphabet file\n");
}

TEST_F(ProgramTest, SigtermEndsThroughTheNormalShutdown) {
  const Result r = RunIn(dir, kavel + " --headless --modem loop & pid=$!; sleep 0.5; kill -TERM $pid; wait $pid");
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.out;
}

TEST_F(ProgramTest, ALogThatIsNotARegularFileIsRefusedAtF8WithItsReason) {
  struct Case {
    const char* what;
    int code;
    const char* reason;
  };
  const Case kCases[] = {
      {"a FIFO", EINVAL, "kavel: KAVEL.LOG is a FIFO, not a regular file\n"},
      {"a directory", EISDIR, "kavel: KAVEL.LOG is a directory, not a regular file\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "KAVEL.LOG");
    if (c.code == EINVAL) {
      ASSERT_EQ(::mkfifo((dir / "KAVEL.LOG").c_str(), 0600), 0);
    } else {
      fs::create_directory(dir / "KAVEL.LOG");
    }
    WriteKeys("{F8}{wait 5}{F10}");
    const Result r = RunIn(dir, "timeout 20 " + kavel + " --headless --modem loop --keys keys.txt");
    EXPECT_EQ(r.status, c.code) << "refused at the open, not waited on: " << r.out;
    EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Fatal I/O error " + std::to_string(c.code) + ": " +
                         std::strerror(c.code) + "\n"),
              std::string::npos)
        << r.out;
  }
}

TEST_F(ProgramTest, HeadlessRunOnARecordingEndsByItselfOnceNothingIsLeftToSend) {
  const std::string bin = KAVEL_BIN_DIR;
  std::ofstream(dir / "msg.txt") << "CQ CQ de PA3XYZ PA3XYZ k\n";
  ASSERT_EQ(RunIn(dir, bin + "/kavel-encode msg.txt qso.wav").status, 0);
  const std::string run =
      "timeout 60 " + kavel +
      " --headless --modem wav:qso.wav --speed 20 --tx-wav out.wav --keys keys.txt";

  // Received whole (the log has the recording's last word), and what was typed sent
  // whole before the end (the recording of the transmitter decodes to it).
  WriteKeys("{F8}{F5}hello there{F5}");
  const Result r = RunIn(dir, run);
  EXPECT_EQ(r.status, 0) << r.out;
  std::ifstream log(dir / "KAVEL.LOG");
  const std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(logged.find("PA3XYZ PA3XYZ k"), std::string::npos) << logged;
  const Result sent = RunIn(dir, bin + "/kavel-decode out.wav");
  EXPECT_NE(sent.out.find("hello there"), std::string::npos) << sent.out;
  EXPECT_LT(fs::file_size(dir / "out.wav"), 1'000'000u);

  // A transmitter left keyed holds the run open: there is still something on the air.
  WriteKeys("{F5}");
  EXPECT_EQ(RunIn(dir, "timeout 3 " + kavel +
                           " --headless --modem wav:qso.wav --speed 20 --keys keys.txt")
                .status,
            124);
}

// The transmit level is the peak of what goes on the air, and a level out of range is
// refused before anything starts.
TEST_F(ProgramTest, TxLevelIsThePeakOfTheTransmitAudio) {
  const std::string bin = KAVEL_BIN_DIR;
  std::ofstream(dir / "msg.txt") << "CQ de PA3XYZ k\n";
  ASSERT_EQ(RunIn(dir, bin + "/kavel-encode msg.txt qso.wav").status, 0);
  WriteKeys("{F5}hello{F5}");
  struct Case {
    const char* level;
    float peak;
  };
  constexpr Case kCases[] = {{"-20", 0.1f}, {"-6", 0.501f}, {"-40", 0.01f}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.level);
    fs::remove(dir / "out.wav");
    const Result r = RunIn(dir, "timeout 60 " + kavel + " --headless --modem wav:qso.wav --speed 20" +
                                    " --tx-wav out.wav --keys keys.txt --tx-level " + c.level);
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<float> audio;
    std::string error;
    ASSERT_TRUE(kavel::ReadWav((dir / "out.wav").string(), &audio, &error)) << error;
    float peak = 0;
    for (const float v : audio) peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(peak, c.peak, 0.03f * c.peak);
  }
  const Result bad = RunIn(dir, "timeout 20 " + kavel + " --headless --modem loop --tx-level -50");
  EXPECT_EQ(bad.status, 64);
  const std::string reason = bad.out.substr(0, bad.out.find('\n'));
  EXPECT_EQ(reason, "kavel: --tx-level needs a level in dB from 0 to -40, not -50") << bad.out;
}

TEST_F(ProgramTest, F9NamingAFifoIsDroppedWithoutWaiting) {
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  WriteKeys("{F9}fifo\n{wait 0.3}{F10}");
  const Result r = RunIn(dir, "timeout 20 " + kavel + " --headless --modem loop --keys keys.txt");
  EXPECT_EQ(r.status, 0) << "F10 still taken: " << r.out;
}

// The carrier's envelope in the transmit recording, symbol period by symbol period
// back from its end: how an over ended on the air.
struct OverEnd {
  bool ramped = false;        // the last period carrying a carrier falls to zero
  int steady_periods = 0;     // whole periods at full level just before that ramp
};

OverEnd ReadOverEnd(const std::vector<float>& audio) {
  constexpr size_t kPeriod = 256;
  constexpr size_t kCycle = 16;  // one carrier cycle or more at 500 Hz and up
  // The peak over the cycle around each sample.
  auto level = [&](size_t at) {
    float peak = 0;
    for (size_t i = at >= kCycle / 2 ? at - kCycle / 2 : 0; i < std::min(audio.size(), at + kCycle / 2); ++i)
      peak = std::max(peak, std::fabs(audio[i]));
    return peak;
  };
  OverEnd end;
  size_t last = audio.size();
  while (last > 0 && std::fabs(audio[last - 1]) < 0.01f) --last;
  if (last < 2 * kPeriod) return end;
  const float full = level(last - kPeriod - kCycle);
  // A key-up ramp: at full level as it begins, half way down in its middle, near zero
  // at its end; a cut carrier is still at full level where it stops.
  end.ramped = full > 0.3f && level(last - kPeriod / 2) < 0.75f * full &&
               level(last - kPeriod / 2) > 0.25f * full && level(last - kCycle) < 0.25f * full;
  size_t at = last - kPeriod;
  while (at >= kPeriod) {
    bool steady = true;
    for (size_t i = at - kPeriod; i < at && steady; i += kCycle / 2) steady = level(i) > 0.8f * full;
    if (!steady) break;
    ++end.steady_periods;
    at -= kPeriod;
  }
  return end;
}

// However an over ends, its postamble and the carrier's ramp down reach the
// transmitter whole: a key-up (F5) before a recording ends by itself, an Esc, F10.
TEST_F(ProgramTest, EveryOverEndsWithItsWholePostambleAndTheRampDown) {
  const std::string bin = KAVEL_BIN_DIR;
  std::ofstream(dir / "msg.txt") << "CQ CQ de PA3XYZ k\n";
  ASSERT_EQ(RunIn(dir, bin + "/kavel-encode msg.txt qso.wav").status, 0);
  struct Case {
    std::string keys;
    const char* modem;
    int postamble;  // steady periods at full level, at least
  };
  // Longer than the recording: the over is still on the air when the recording ends.
  const std::string text = "the quick brown fox jumps over the lazy dog\r";
  const Case kCases[] = {
      {"{F5}" + text + "{F5}", "wav:qso.wav --speed 20", 37},   // F5's postamble, then the end
      {"{F5}" + text + "{wait 0.5}{Esc}", "wav:qso.wav --speed 20", 4},  // an abort's
      {"{F5}" + text + "{wait 0.5}{F10}", "loop --speed 20", 4},  // quitting on the air aborts
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.keys);
    fs::remove(dir / "out.wav");
    WriteKeys(c.keys);
    const Result r = RunIn(dir, "timeout 60 " + kavel + " --headless --modem " + c.modem +
                                    " --tx-wav out.wav --keys keys.txt");
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<float> audio;
    std::string error;
    ASSERT_TRUE(kavel::ReadWav((dir / "out.wav").string(), &audio, &error)) << error;
    const OverEnd end = ReadOverEnd(audio);
    EXPECT_TRUE(end.ramped) << "the carrier is cut, not ramped down";
    EXPECT_GE(end.steady_periods, c.postamble) << audio.size() << " samples";
  }
}

// A signal ends the program as F10 does: an over on the air is aborted, and its
// postamble and ramp still reach the recording.
TEST_F(ProgramTest, ASignalOnTheAirEndsTheOverWhole) {
  std::string text;
  for (int i = 0; i < 12; ++i) text += "the quick brown fox jumps over the lazy dog ";
  WriteKeys("{F5}" + text + "{wait 60}");
  // The signal comes once the over is on the air, which the first transmission's
  // callsign warning shows; the over then has several seconds still to run. The
  // leading ':' keeps kavel out of the cd's list, so that $! is kavel itself.
  const Result r = RunIn(
      dir, ": ; " + kavel +
               " --headless --modem loop --speed 20 --tx-wav out.wav --keys keys.txt 2>err.txt & "
               "pid=$!; i=0; while ! grep -q NOCALL err.txt 2>/dev/null && [ $i -lt 600 ]; do "
               "sleep 0.1; i=$((i+1)); done; kill -TERM $pid; wait $pid");
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.out;
  std::vector<float> audio;
  std::string error;
  ASSERT_TRUE(kavel::ReadWav((dir / "out.wav").string(), &audio, &error)) << error;
  const OverEnd end = ReadOverEnd(audio);
  EXPECT_TRUE(end.ramped) << "the carrier is cut, not ramped down";
  EXPECT_GE(end.steady_periods, 4) << audio.size() << " samples";
}

}  // namespace
