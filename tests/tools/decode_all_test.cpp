// `kavel-decode --all` as a user runs it: a recording of several stations from the
// independent generator, at a rate and in a sample format other than the modem's, read
// into one block per station in order of frequency under the panel's frequency text;
// and the options that make no sense with it refused.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_tools.h"
#include "bench/psk_generator.h"
#include "link/frequency_text.h"

namespace kavel {
namespace {

const std::string kBin = KAVEL_BIN_DIR;

struct Result {
  int code = -1;
  std::string out;
  std::string err;
};

class DecodeAllTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("kavel_all_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  Result Run(const std::vector<std::string>& args) const {
    const std::string out = Path("stdout"), err = Path("stderr");
    const pid_t pid = fork();
    if (pid == 0) {
      ::alarm(120);
      std::freopen(out.c_str(), "w", stdout);
      std::freopen(err.c_str(), "w", stderr);
      std::vector<char*> argv;
      const std::string program = kBin + "/kavel-decode";
      argv.push_back(const_cast<char*>(program.c_str()));
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Result r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = bench::Slurp(out);
    r.err = bench::Slurp(err);
    return r;
  }

  std::filesystem::path dir_;
};

// A float WAV at 11025 Hz: kavel-decode converts the rate itself.
void WriteFloatWav(const std::string& path, const std::vector<float>& audio, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  ASSERT_EQ(sf_writef_float(f, audio.data(), static_cast<sf_count_t>(audio.size())),
            static_cast<sf_count_t>(audio.size()));
  sf_close(f);
}

TEST_F(DecodeAllTest, PrintsEveryStationUnderItsFrequencyInOrder) {
  bench::Varicode code;
  std::string error;
  ASSERT_TRUE(
      bench::LoadVaricode(std::string(KAVEL_SOURCE_DIR) + "/data/alphabet.dat", &code, &error))
      << error;
  constexpr double kRate = 11025, kSeconds = 30;
  // Handed to the generator out of order: the output is in order of frequency.
  const double hz[] = {1822.4, 733.7, 1202.1};
  const char* texts[] = {"cq de kv1zz kv1zz k\nhere in the rain", "tnx fer call 599 ok",
                         "qrl? name is bo 73"};
  std::vector<bench::PskStation> stations;
  for (size_t i = 0; i < 3; ++i) {
    bench::PskStation s;
    s.freq_hz = hz[i];
    s.snr_db = 6;
    s.start_s = 0.8 + 2.3 * static_cast<double>(i);
    s.clock_ppm = 15;
    s.text = texts[i];
    stations.push_back(s);
  }
  WriteFloatWav(Path("band.wav"),
                bench::GenerateBand(stations, {.sample_rate = kRate, .seconds = kSeconds}, code),
                static_cast<int>(kRate));

  // The same blocks from either reader of the channels.
  for (const char* detector : {"soft", "classic"}) {
    SCOPED_TRACE(detector);
    const Result r = Run({"--all", Path("band.wav"), "--detector", detector});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The panel's text without its field's leading blanks, then the text.
    std::string expected;
    for (size_t i : {1, 2, 0}) {
      std::string head = FrequencyText(hz[i]);
      head.erase(0, head.find_first_not_of(' '));
      if (!expected.empty()) expected += "\n";
      expected += head + " Hz\n" + std::string(texts[i]) + "\n";
    }
    // The station's measured centre may differ from the truth by a tenth or so.
    std::istringstream got(r.out), want(expected);
    for (std::string g, w; std::getline(want, w);) {
      ASSERT_TRUE(std::getline(got, g)) << r.out;
      if (w.ends_with(" Hz")) {
        ASSERT_TRUE(g.ends_with(" Hz")) << r.out;
        EXPECT_NEAR(std::stod(g), std::stod(w), 1.0) << r.out;
        EXPECT_NE(g[0], ' ');
        EXPECT_EQ(g.find(".") + 5, g.size()) << "one decimal: " << g;
      } else {
        EXPECT_EQ(g, w) << r.out;
      }
    }
    std::string rest;
    EXPECT_FALSE(std::getline(got, rest)) << r.out;
  }
}

TEST_F(DecodeAllTest, OptionsThatTuneOneChannelAreRefused) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--all", "x.wav", "--freq", "1000"},
        std::vector<std::string>{"--all", "--no-squelch", "x.wav"}}) {
    const Result r = Run(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("--all"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace kavel
