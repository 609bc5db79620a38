// kavel-encode and kavel-decode as a user runs them: text to a WAV file, noise
// added at a fixed seed, and the text back; and the one-line refusals.
#include <gtest/gtest.h>
#include <samplerate.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "modem/wav_file.h"

namespace kavel {
namespace {

// Each test runs a built tool as a child process and judges it by its exit code and by what it
// wrote to its two output streams. Texts, sound and captured output pass between test and tool as
// files in a directory that SetUp makes and TearDown deletes. The sound tests decode WAV files
// that they encoded and spoiled with noise, or filled with noise alone; the refusal tests hand Run
// bad arguments and compare code and message. Run returns the output as strings, because the next
// Run overwrites the captured files.
const std::string kBin = KAVEL_BIN_DIR;

struct Result {
  int code = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

class WavToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time out of each other's files;
    // tests within one process reuse the name in turn.
    dir_ = std::filesystem::temp_directory_path() / ("kavel_tools_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  void WriteText(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
  }

  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Runs a built program with its output in files (no shell quoting of our own).
  Result Run(const std::string& tool, const std::vector<std::string>& args) const {
    const std::string out = Path("stdout"), err = Path("stderr");
    const pid_t pid = fork();
    if (pid == 0) {
      ::alarm(60);  // a tool that blocks on a special file ends (SIGALRM) instead of hanging
      // Redirecting after the fork changes only the child's streams, and mode w empties the files,
      // so nothing from an earlier Run is left in them.
      std::freopen(out.c_str(), "w", stdout);
      std::freopen(err.c_str(), "w", stderr);
      std::vector<char*> argv;
      const std::string program = kBin + "/" + tool;
      argv.push_back(const_cast<char*>(program.c_str()));
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      // Reached only when execv fails. _exit skips the exit handlers and stream flushing that the
      // child copied from the test process, and 127 matches none of the codes the tests expect.
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Result r;
    // Death by a signal maps above the codes the tests expect: the alarm, SIGALRM with number 14
    // on Linux, gives 128 + 14 = 142.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
  }

  // Adds white Gaussian noise so that the keyed signal's mean power stands snr_db
  // above the noise power in 2500 Hz (of the 4000 Hz the 8000 Hz file holds).
  void AddNoise(const std::string& in, const std::string& out, double snr_db, unsigned seed) const {
    std::vector<float> s;
    std::string error;
    ASSERT_TRUE(ReadWav(in, &s, &error)) << error;
    // Mean power is taken from the first to the last nonzero sample, since silence at the ends
    // would lower it and make the noise too weak. These starting values make an empty or silent
    // file fail the check below.
    size_t first = s.size(), last = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] != 0.0f) {
        first = std::min(first, i);
        last = i;
      }
    }
    ASSERT_LT(first, last);
    double power = 0;
    for (size_t i = first; i <= last; ++i) power += double{s[i]} * s[i];
    power /= static_cast<double>(last - first + 1);
    const double noise_in_band = power / std::pow(10.0, snr_db / 10.0);
    // White noise spreads evenly over the 4000 Hz, so its total power is 4000 / 2500 = 1.6 times
    // the part in 2500 Hz. With signal power 0.5 and 10 dB, the part is 0.05, the total 0.08 and
    // sigma about 0.283.
    const double sigma = std::sqrt(noise_in_band * 4000.0 / 2500.0);
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0.0, sigma);
    for (float& x : s) x = static_cast<float>(x + gauss(rng));
    ASSERT_TRUE(WriteWav(out, s, &error)) << error;
  }

  std::filesystem::path dir_;
};

constexpr const char* kText =
    "CQ CQ CQ de KV1TST KV1TST pse k\n"
    "The quick brown fox jumps over the lazy dog, 0123456789 times!\n"
    "Name: Ada  QTH: (somewhere) 73 & gl? <ok> #1 @home ~end\n";

TEST_F(WavToolsTest, TextComesBackExactlyThroughNoiseAtPlus10Db) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> encode;
    std::vector<std::string> decode;
  };
  // The long text once; shorter ones where the framing or tuning is what differs.
  const Case kCases[] = {
      {"varicode, 4 Hz off, AFC", kText, {"--freq", "1000"}, {"--freq", "1004", "--afc"}},
      {"varicode, on frequency", "73 de KV1TST\n", {"--freq", "1500"}, {"--freq", "1500"}},
      {"ascii, 2 Hz off, AFC",
       "ASCII {framing} 7-bit\n",
       {"--ascii", "--freq", "800"},
       {"--ascii", "--freq", "798", "--afc"}},
      {"varicode, --freq=HZ", "73 de KV1TST\n", {"--freq=1200"}, {"--freq=1200"}},
  };
  unsigned seed = 1;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteText("text.txt", c.text);
    auto args = c.encode;
    args.insert(args.end(), {Path("text.txt"), Path("clean.wav")});
    const Result enc = Run("kavel-encode", args);
    ASSERT_EQ(enc.code, 0) << enc.err;
    AddNoise(Path("clean.wav"), Path("noisy.wav"), 10.0, seed++);
    args = c.decode;
    args.push_back(Path("noisy.wav"));
    const Result dec = Run("kavel-decode", args);
    ASSERT_EQ(dec.code, 0) << dec.err;
    // Sent as a file is: its Unix line ends go out as CR LF.
    std::string sent;
    for (char ch : std::string(c.text)) {
      if (ch == '\n') sent.push_back('\r');
      sent.push_back(ch);
    }
    EXPECT_EQ(dec.out, sent);
  }
}

// The same noisy transmission recorded at 8000 Hz mono and, through an independent
// high-quality resampler, at 48000 and 44100 Hz in two channels with sound above
// the band (a 7 kHz whistle, hiss up to the top) that a poor filter would fold in:
// kavel-decode gives the same text, errors and all.
TEST_F(WavToolsTest, RecordingsAtOtherRatesDecodeToTheSameTextAs8000Hz) {
  WriteText("text.txt", kText);
  ASSERT_EQ(Run("kavel-encode", {"--freq", "1200", Path("text.txt"), Path("clean.wav")}).code, 0);
  AddNoise(Path("clean.wav"), Path("noisy.wav"), -10.0, 99);
  // At -10 dB the noise in 2500 Hz has ten times the signal's power, so this output, not kText, is
  // the reference for the other rates.
  const Result base = Run("kavel-decode", {"--freq", "1201", "--afc", Path("noisy.wav")});
  ASSERT_EQ(base.code, 0) << base.err;
  // Guards the comparisons below: two empty outputs would agree and prove nothing.
  ASSERT_GT(base.out.size(), 100u);
  std::vector<float> audio;
  std::string error;
  ASSERT_TRUE(ReadWav(Path("noisy.wav"), &audio, &error)) << error;
  for (int rate : {48000, 44100}) {
    SCOPED_TRACE(std::to_string(rate) + " Hz");
    const double ratio = rate / 8000.0;
    // At 44100 Hz the ratio is 5.5125, so 1001 samples would make 5518.01 frames, cut to 5518. The
    // 64 extra leave room for rounding, and the resize after the call trims to what was produced.
    std::vector<float> up(static_cast<size_t>(audio.size() * ratio) + 64);
    SRC_DATA data{};
    data.data_in = audio.data();
    data.input_frames = static_cast<long>(audio.size());
    data.data_out = up.data();
    data.output_frames = static_cast<long>(up.size());
    data.src_ratio = ratio;
    ASSERT_EQ(src_simple(&data, SRC_SINC_BEST_QUALITY, 1), 0);
    up.resize(static_cast<size_t>(data.output_frames_gen));
    std::mt19937 rng(5);
    std::normal_distribution<float> hiss(0.0f, 0.02f);
    std::vector<float> stereo(2 * up.size());
    for (size_t i = 0; i < up.size(); ++i) {
      // 7000 Hz lies above the 4000 Hz that an 8000 Hz file can hold. Reduced to that rate
      // unfiltered, it would land at 8000 - 7000 = 1000 Hz, close to the 1200 Hz signal.
      const float whistle = 0.1f * static_cast<float>(std::sin(2 * M_PI * 7000.0 * i / rate));
      const float h = hiss(rng);  // full band: most of it above 5 kHz
      // Left and right differ above the band only; their mean is the 8000 Hz audio plus that.
      stereo[2 * i] = up[i] + whistle + h;
      // The hiss enters the channels with opposite signs, so averaging them cancels it, while the
      // whistle is equal in both and survives the average.
      stereo[2 * i + 1] = up[i] + whistle - h;
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(Path("wide.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_writef_float(f, stereo.data(), static_cast<sf_count_t>(up.size()));
    // Closing completes the header and flushes the data, so it has to come before the decoder
    // runs.
    sf_close(f);
    const Result wide = Run("kavel-decode", {"--freq", "1201", "--afc", Path("wide.wav")});
    ASSERT_EQ(wide.code, 0) << wide.err;
    EXPECT_EQ(wide.out, base.out);
  }

  // The 8000 Hz file with more audio behind the data than its header counts.
  std::ofstream(Path("noisy.wav"), std::ios::binary | std::ios::app) << std::string(2 << 20, '\0');
  const Result broken = Run("kavel-decode", {"--freq", "1201", "--afc", Path("noisy.wav")});
  // The size mismatch is reported but not fatal: the exit code is 0, the 2 MiB of zero bytes add
  // nothing to the text, and the message opens standard error.
  EXPECT_EQ(broken.code, 0);
  EXPECT_EQ(broken.out, base.out);
  EXPECT_EQ(broken.err.find("kavel-decode: " + Path("noisy.wav") + ": the header claims"), 0u)
      << broken.err;
}

// A recording at any rate the reader takes decodes to the text sent, with nothing on
// standard error; one it does not take is refused in one line. Rates a little off
// 8000 Hz (a card's clock that is not quite right) have no small exact ratio to it,
// and a file played as if it were 8000 Hz puts the carrier a few Hz off, where the
// receiver without AFC hears nothing.
TEST_F(WavToolsTest, RecordingsAtEveryRateDecodeOrAreRefusedInOneLine) {
  const std::string text = "CQ de KV1TST 73\n";
  const std::string sent = "CQ de KV1TST 73\r\n";  // as F9 sends a file: LF as CR LF
  WriteText("text.txt", text);
  struct Case {
    int rate;
    bool decodes;
  };
  constexpr Case kCases[] = {
      {7940, true},  {7950, true},  {7995, true},  {7999, true},     {8001, true}, {8005, true},
      {11025, true}, {44100, true}, {48000, true}, {96000, true},    {4000, true}, {1000, true},
      {1001, true},  {22051, true}, {999, false},  {1000001, false},
  };
  for (const char* hz : {"1000", "300"}) {  // 300 Hz: inside what a 1000 Hz file carries
    ASSERT_EQ(
        Run("kavel-encode", {"--freq", hz, Path("text.txt"), Path(std::string(hz) + ".wav")}).code,
        0);
  }
  std::vector<float> audio;
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz");
    const char* hz = c.rate < 2000 ? "300" : "1000";
    std::string error;
    ASSERT_TRUE(ReadWav(Path(std::string(hz) + ".wav"), &audio, &error)) << error;
    const double ratio = c.rate / 8000.0;
    std::vector<float> resampled(static_cast<size_t>(audio.size() * ratio) + 64);
    SRC_DATA data{};
    data.data_in = audio.data();
    data.input_frames = static_cast<long>(audio.size());
    data.data_out = resampled.data();
    data.output_frames = static_cast<long>(resampled.size());
    data.src_ratio = ratio;
    ASSERT_EQ(src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1), 0);
    SF_INFO info{};
    info.samplerate = c.rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(Path("rate.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    sf_writef_float(f, resampled.data(), data.output_frames_gen);
    sf_close(f);
    const Result r = Run("kavel-decode", {"--freq", hz, Path("rate.wav")});
    if (c.decodes) {
      EXPECT_EQ(r.code, 0);
      EXPECT_EQ(r.out, sent);
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(
          r.err.find("kavel-decode: " + Path("rate.wav") + ": " + std::to_string(c.rate) + " Hz"),
          0u)
          << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
  }
}

TEST_F(WavToolsTest, SquelchKeepsNoiseOffTheOutputUnlessBypassed) {
  // Five seconds of noise alone.
  std::vector<float> noise(40000);
  std::mt19937 rng(7);
  std::normal_distribution<float> gauss(0.0f, 0.1f);
  for (float& x : noise) x = gauss(rng);
  std::string error;
  ASSERT_TRUE(WriteWav(Path("noise.wav"), noise, &error)) << error;
  EXPECT_EQ(Run("kavel-decode", {Path("noise.wav")}).out, "");
  const Result open = Run("kavel-decode", {"--no-squelch", Path("noise.wav")});
  EXPECT_EQ(open.code, 0);
  // Output here shows that the empty result above is the squelch's doing, and not a decoder that
  // gives nothing for this file.
  EXPECT_FALSE(open.out.empty());
}

TEST_F(WavToolsTest, BadInputIsRefusedWithOneLine) {
  WriteText("text.txt", "not a wav\n");
  WriteText("t.txt", "hi\n");
  struct Case {
    const char* tool;
    std::vector<std::string> args;
    int code;
  };
  // Code 2 is for a wrong command line (unknown option, bad frequency, wrong number of names), 1
  // for a file that cannot be used. The command line wins: text.txt alone gives 1, but with --freq
  // abc it gives 2.
  const Case kCases[] = {
      {"kavel-decode", {Path("missing.wav")}, 1},
      {"kavel-decode", {Path("text.txt")}, 1},
      {"kavel-decode", {Path(".")}, 1},
      {"kavel-decode", {}, 2},
      {"kavel-decode", {"--freq", "abc", Path("text.txt")}, 2},
      {"kavel-decode", {"--bogus", Path("text.txt")}, 2},
      {"kavel-encode", {Path("missing.txt"), Path("o.wav")}, 1},
      {"kavel-encode", {Path("t.txt")}, 2},
      {"kavel-encode", {Path("t.txt"), Path("no/such/dir/o.wav")}, 1},
      {"kavel-encode", {"--freq", "9000", Path("t.txt"), Path("o.wav")}, 2},
      {"kavel-decode", {"--freq", "-1", Path("text.txt")}, 2},
      {"kavel-decode", {"--freq"}, 2},
      {"kavel-decode", {"a.wav", "b.wav"}, 2},
      {"kavel-encode", {"--freq", "nan", Path("t.txt"), Path("o.wav")}, 2},
      {"kavel-encode", {"--bogus", Path("t.txt"), Path("o.wav")}, 2},
      {"kavel-encode", {Path("t.txt"), Path("o.wav"), Path("p.wav")}, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.tool) + " " + (c.args.empty() ? "" : c.args.back()));
    const Result r = Run(c.tool, c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.err.find(std::string(c.tool) + ": "), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(WavToolsTest, FilesThatCannotBeUsedAreNamedWithTheReason) {
  WriteText("t.txt", "hi\n");
  // Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero never reaches
  // an end, so a tool that did not check the file type could run on until Run's alarm.
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(Path("dir"));
  struct Case {
    const char* tool;
    std::vector<std::string> args;
    std::string reason;
  };
  const Case kCases[] = {
      {"kavel-encode",
       {Path("missing.txt"), Path("o.wav")},
       "cannot open " + Path("missing.txt") + ": No such file or directory"},
      {"kavel-encode",
       {Path("dir"), Path("o.wav")},
       Path("dir") + " is a directory, not a regular file"},
      {"kavel-encode",
       {Path("fifo"), Path("o.wav")},
       Path("fifo") + " is a FIFO, not a regular file"},
      {"kavel-encode",
       {"/dev/zero", Path("o.wav")},
       "/dev/zero is a character device, not a regular file"},
      {"kavel-encode",
       {Path("t.txt"), Path("fifo")},
       Path("fifo") + " is a FIFO, not a regular file"},
      {"kavel-encode",
       {Path("t.txt"), Path("dir")},
       Path("dir") + " is a directory, not a regular file"},
      {"kavel-decode", {Path("fifo")}, Path("fifo") + " is a FIFO, not a regular file"},
      {"kavel-decode", {"/dev/zero"}, "/dev/zero is a character device, not a regular file"},
      {"kavel-decode",
       {Path("missing.wav")},
       "cannot open " + Path("missing.wav") + ": No such file or directory"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.args[0] + " " + c.args.back());
    const Result r = Run(c.tool, c.args);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.err, std::string(c.tool) + ": " + c.reason + "\n");
  }
}

TEST_F(WavToolsTest, HelpAndVersionGoToStandardOutput) {
  for (const char* tool : {"kavel-decode", "kavel-encode"}) {
    SCOPED_TRACE(tool);
    for (const char* help : {"-h", "--help"}) {
      const Result r = Run(tool, {help});
      EXPECT_EQ(r.code, 0);
      EXPECT_EQ(r.out.find("usage: " + std::string(tool)), 0u) << r.out;
      EXPECT_EQ(r.err, "");
    }
    const Result r = Run(tool, {"--version"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, std::string(tool) + " " KAVEL_VERSION "\n");
  }
}

TEST_F(WavToolsTest, OptionsFromOutsideAreQuotedOnOneLine) {
  // The option holds an escape sequence that sets a terminal's title, then a line feed. Printed
  // raw, it would act on the user's terminal and split the message.
  const Result r = Run("kavel-decode", {"--\x1b]0;x\x07\nnext", "f.wav"});
  EXPECT_EQ(r.code, 2);
  const std::string first = r.err.substr(0, r.err.find('\n'));
  // The ESC byte must come out as the four visible characters \x1b and the line feed as \n. A raw
  // line feed would end first before the word next.
  EXPECT_EQ(first, "kavel-decode: unknown option \"--\\x1b]0;x\\x07\\nnext\"");
}

}  // namespace
}  // namespace kavel
