// WAV files: round trip at 8000 Hz, other rates and channel counts mixed and
// resampled, and files that cannot be read refused with one line naming them.
#include "modem/wav_file.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

namespace kavel {
namespace {

// Gives each test a scratch directory and removes it afterwards with everything in it. The process
// id in the name keeps test processes that run at the same time apart.
class WavFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("kavel_wav_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  void WriteBytes(const std::string& name, const std::string& bytes) const {
    // The unnamed stream is destroyed at the end of this statement, so the bytes are flushed and
    // the file closed before the caller reads it.
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  // A file written straight through libsndfile, at any rate and channel count.
  void WriteRaw(const std::string& name, int rate, int channels,
                const std::vector<float>& frames) const {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(Path(name).c_str(), SFM_WRITE, &info);
    // ASSERT_NE needs a function that returns void, and a failure here leaves only this helper:
    // the calling test goes on.
    ASSERT_NE(f, nullptr);
    // libsndfile counts frames, one sample per channel, not floats: 176400 stereo floats are 88200
    // frames.
    sf_writef_float(f, frames.data(), static_cast<sf_count_t>(frames.size() / channels));
    sf_close(f);
  }
  std::filesystem::path dir_;
};

// Counts sign changes between neighbours in s[from, to). Zero counts as positive, so -1, 0, 1 is
// one crossing and 1, 0, 1 is none. A sine gives two per cycle.
int ZeroCrossings(const std::vector<float>& s, size_t from, size_t to) {
  int n = 0;
  for (size_t i = from + 1; i < to; ++i) n += (s[i - 1] < 0) != (s[i] < 0);
  return n;
}

TEST_F(WavFileTest, RoundTripAt8000HzKeepsSamplesTo16Bits) {
  std::vector<float> s(5000);
  // The phase grows with the square of i, so the samples take many different values. At an
  // amplitude of 0.8 none of them clips, which leaves sample 10 as the only exception.
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<float>(0.8 * std::sin(0.01 * i * i));
  s[10] = 3.0f;  // clipped, not wrapped
  std::string err;
  ASSERT_TRUE(WriteWav(Path("a.wav"), s, &err)) << err;
  std::vector<float> back;
  ASSERT_TRUE(ReadWav(Path("a.wav"), &back, &err)) << err;
  ASSERT_EQ(back.size(), s.size());
  // Full scale comes back as 32767/32768, about 0.99997, hence the tolerance. A wrapped value
  // would lie far outside it.
  EXPECT_NEAR(back[10], 1.0f, 1e-3f);
  for (size_t i = 0; i < s.size(); ++i) {
    if (i != 10) {
      // Rounding costs at most half a step of 1/32768; a whole step plus a little float slack is
      // allowed.
      ASSERT_NEAR(back[i], s[i], 1.0 / 32768 + 1e-6) << i;
    }
  }
}

TEST_F(WavFileTest, SamplesAreRoundedToTheNearestStepAndClipped) {
  struct Case {
    float sample;
    int16_t written;
  };
  // One 16-bit step. 0.353553 / kStep is about 11585.2, which rounds to 11585. The range is
  // lopsided: -1.0 is exactly -32768, while +1.0 would be 32768 and has to stop at 32767.
  constexpr float kStep = 1.0f / 32768;
  constexpr Case kCases[] = {
      {0.353553f, 11585},  {-0.353553f, -11585},  // a steady carrier's peaks, symmetric
      {0.4f * kStep, 0},   {-0.4f * kStep, 0},     {0.6f * kStep, 1}, {-0.6f * kStep, -1},
      {0.5f * kStep, 1},   {-0.5f * kStep, -1},    // halves away from zero
      {1.0f, 32767},       {3.0f, 32767},          {-1.0f, -32768}, {-3.0f, -32768},
      {std::nanf(""), 0},
  };
  std::vector<float> s;
  for (const Case& c : kCases) s.push_back(c.sample);
  std::string err;
  ASSERT_TRUE(WriteWav(Path("n.wav"), s, &err)) << err;
  // Read back through libsndfile rather than ReadWav, so the stored integers are checked without
  // the reader's own conversion. The format field must be zero when opening for reading.
  SF_INFO info{};
  SNDFILE* f = sf_open(Path("n.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  std::vector<short> written(s.size());
  EXPECT_EQ(sf_read_short(f, written.data(), static_cast<sf_count_t>(written.size())),
            static_cast<sf_count_t>(written.size()));
  sf_close(f);
  for (size_t i = 0; i < s.size(); ++i) {
    EXPECT_EQ(written[i], kCases[i].written) << "sample " << kCases[i].sample;
  }
}

TEST_F(WavFileTest, OtherRatesAndChannelsAreMixedToMonoAt8000Hz) {
  struct Case {
    int rate;
    int channels;
  };
  // 48000 is a whole multiple of 8000, 44100 and 11025 are not, and the 8000 Hz stereo case needs
  // mixing but no change of rate.
  constexpr Case kCases[] = {{44100, 2}, {48000, 1}, {11025, 3}, {8000, 2}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
    // Two seconds of 1000 Hz in channel 0 only; the others are silent.
    const size_t frames = static_cast<size_t>(2 * c.rate);
    // Samples are interleaved, so channel 0 of frame f sits at f * channels and the zeros between
    // are the silent channels.
    std::vector<float> data(frames * c.channels, 0.0f);
    for (size_t f = 0; f < frames; ++f) {
      data[f * c.channels] =
          static_cast<float>(0.9 * std::sin(2 * std::numbers::pi * 1000.0 * f / c.rate));
    }
    WriteRaw("r.wav", c.rate, c.channels, data);
    std::vector<float> back;
    std::string err;
    ASSERT_TRUE(ReadWav(Path("r.wav"), &back, &err)) << err;
    // Two seconds at 8000 Hz; the 20 samples of slack allow for what resampling adds or drops at
    // the ends.
    EXPECT_NEAR(static_cast<double>(back.size()), 16000.0, 20.0);
    // 1000 Hz over one second in the middle: 2000 crossings; amplitude mixed down.
    EXPECT_NEAR(ZeroCrossings(back, 4000, 12000), 2000, 3);
    // The peak is taken over the middle second too, away from the resampler's transients at the
    // start and end.
    float peak = 0;
    for (size_t i = 4000; i < 12000; ++i) peak = std::max(peak, std::fabs(back[i]));
    // Mixing is an average over the channels: 0.9 in one of three gives 0.3, in one of two 0.45.
    EXPECT_NEAR(peak, 0.9f / c.channels, 0.02f);
  }
}

TEST_F(WavFileTest, UnreadableFilesAreRefusedWithOneLineNamingThem) {
  WriteBytes("empty.wav", "");
  WriteBytes("text.wav", "this is not a sound file at all\n");
  // Sixteen bytes: the RIFF tag, a little-endian size of 0x7fffffff, WAVE and the id of the fmt
  // chunk. It ends before any rate or sample format is given.
  WriteBytes("header.wav", std::string("RIFF\xff\xff\xff\x7fWAVEfmt ", 16));
  // A directory with a sound file's name; missing.wav in the list below is never created.
  std::filesystem::create_directories(dir_ / "dir.wav");
  for (const char* name : {"empty.wav", "text.wav", "header.wav", "dir.wav", "missing.wav"}) {
    SCOPED_TRACE(name);
    std::vector<float> s;
    std::string err;
    EXPECT_FALSE(ReadWav(Path(name), &s, &err));
    EXPECT_NE(err.find(name), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), std::string::npos) << err;
  }
}

TEST_F(WavFileTest, TruncatedDataReadsWhatIsThere) {
  std::vector<float> s(8000, 0.25f);
  std::string err;
  ASSERT_TRUE(WriteWav(Path("t.wav"), s, &err)) << err;
  // Cuts the file behind its 44-byte header and 1000 two-byte samples, while the header still
  // counts 8000.
  std::filesystem::resize_file(Path("t.wav"), 44 + 2 * 1000);
  std::vector<float> back;
  ASSERT_TRUE(ReadWav(Path("t.wav"), &back, &err)) << err;
  EXPECT_EQ(back.size(), 1000u);
}

TEST_F(WavFileTest, Wave64AndRf64AreReadLikeWav) {
  for (int container : {SF_FORMAT_W64, SF_FORMAT_RF64}) {
    SCOPED_TRACE(container == SF_FORMAT_W64 ? "Wave64" : "RF64");
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = container | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(Path("big.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    // One second with the same constant in both channels: mixing and resampling leave 0.5 as it
    // is, so a sample from the middle can be compared directly.
    std::vector<float> frames(2 * 48000, 0.5f);
    sf_writef_float(f, frames.data(), 48000);
    sf_close(f);
    std::vector<float> back;
    std::string err;
    ASSERT_TRUE(ReadWav(Path("big.wav"), &back, &err)) << err;
    EXPECT_NEAR(static_cast<double>(back.size()), 8000.0, 20.0);
    EXPECT_NEAR(back[4000], 0.5f, 1e-3f);
  }
}

// A WAV's 32-bit sizes cannot count past 4 GiB, and a writer that stopped early
// leaves them short: the reader then gets only what the header claims, and says so.
TEST_F(WavFileTest, HeaderClaimingLessThanTheFileHoldsIsReported) {
  std::string err;
  ASSERT_TRUE(WriteWav(Path("short.wav"), std::vector<float>(8000, 0.25f), &err)) << err;
  auto honest = WavReader::Open(Path("short.wav"), &err);
  ASSERT_NE(honest, nullptr) << err;
  EXPECT_EQ(honest->warning(), "");
  honest.reset();

  // Two more MiB of audio behind the data the header counts.
  std::ofstream(Path("short.wav"), std::ios::binary | std::ios::app)
      << std::string(2 << 20, '\x01');
  // Taken from the file system after the append, so the warning has to give the file's real size
  // beside the 8000 frames its header counts.
  const auto size = std::filesystem::file_size(Path("short.wav"));
  auto reader = WavReader::Open(Path("short.wav"), &err);
  ASSERT_NE(reader, nullptr) << err;
  const std::string& w = reader->warning();
  EXPECT_NE(w.find(Path("short.wav")), std::string::npos) << w;
  EXPECT_NE(w.find("8000 frames"), std::string::npos) << w;
  EXPECT_NE(w.find(std::to_string(size) + " bytes"), std::string::npos) << w;
  EXPECT_EQ(w.find('\n'), std::string::npos) << w;
  // Larger than the 8000 counted frames, and the appended bytes could fill it. A result of 8000
  // therefore shows that the header's count ends the read, not the buffer or the end of the file.
  std::vector<float> block(20000);
  EXPECT_EQ(reader->Read(block), 8000u);
}

TEST_F(WavFileTest, WritingIntoAMissingDirectoryFails) {
  std::string err;
  EXPECT_FALSE(WriteWav(Path("no/such/dir/x.wav"), std::vector<float>(10), &err));
  // err starts out empty, so finding the name also shows that the failure set it.
  EXPECT_NE(err.find("x.wav"), std::string::npos);
}

}  // namespace
}  // namespace kavel
