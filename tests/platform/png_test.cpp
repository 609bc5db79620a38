// Screenshots as a user gets them: the PNG writer's pixels and its failures, the
// start-up screen of the built program run headless, and the station line under it
// metering a recording.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "modem/wav_file.h"
#include "platform/fonts.h"
#include "platform/posix/png_writer.h"

namespace kavel {
namespace {

namespace fs = std::filesystem;

// A PNG read back as 0xRRGGBB values; empty when it cannot be read.
std::vector<uint32_t> ReadPng(const fs::path& path, unsigned* width, unsigned* height) {
  // libpng's simplified API wants the structure zeroed and its version set before the first call.
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  // Asks for three bytes per pixel whatever the file stores. It must come between the two read
  // calls and before PNG_IMAGE_SIZE, which works out the buffer size from this format.
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return {};
  *width = image.width;
  *height = image.height;
  // Three bytes make one value: 640 x 480 pixels are 921600 bytes and 307200 entries.
  std::vector<uint32_t> rgb(bytes.size() / 3);
  for (size_t i = 0; i < rgb.size(); ++i)
    rgb[i] = bytes[3 * i] << 16 | bytes[3 * i + 1] << 8 | bytes[3 * i + 2];
  return rgb;
}

class PngTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's
    // directories.
    dir = fs::temp_directory_path() / ("kavel-png-" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(PngTest, HoldsTheScreenAsShown) {
  auto fb = std::make_unique<Framebuffer>();
  fb->SetBkColor(1);
  // One vertical bar for each of the 16 colours, at x = 0, 10, ... 150. With background 1, the
  // bars of colours 0 and 1 look the same.
  for (int c = 0; c < 16; ++c) {
    fb->SetColor(c);
    fb->Line(c * 10, 450, c * 10, 470);
  }
  fb->WriteChar('A');
  const fs::path path = dir / "shot.png";
  std::string error;
  ASSERT_TRUE(WriteScreenPng(*fb, path, &error)) << error;
  // The image is written under this temporary name first; success must not leave it behind.
  EXPECT_FALSE(fs::exists(path.string() + ".tmp"));

  // ReadPng sets the sizes only on success, so after a failed read they stay 0 and the asserts
  // stop the test before the empty vector is indexed.
  unsigned w = 0, h = 0;
  const std::vector<uint32_t> rgb = ReadPng(path, &w, &h);
  ASSERT_EQ(w, 640u);
  ASSERT_EQ(h, 480u);
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x)
      ASSERT_EQ(rgb[y * kScreenWidth + x], kPalette[fb->ShownColourAt(x, y)]) << x << "," << y;
  EXPECT_EQ(rgb[460 * kScreenWidth + 0], kPalette[1]) << "colour 0 shows as the background";
}

TEST_F(PngTest, AFailedWriteIsReportedAndLeavesNothing) {
  Framebuffer fb;
  std::string error;
  const fs::path path = dir / "no-such-dir" / "shot.png";
  EXPECT_FALSE(WriteScreenPng(fb, path, &error));
  EXPECT_NE(error.find(path.string()), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
}

TEST_F(PngTest, AFifoWhereTheTemporaryFileGoesIsRefusedWithoutWaiting) {
  Framebuffer fb;
  const fs::path path = dir / "shot.png";
  const std::string temp = path.string() + ".tmp";
  ASSERT_EQ(::mkfifo(temp.c_str(), 0600), 0);
  std::string error;
  // Opening a FIFO for writing can block until a reader comes, so the write runs on its own
  // thread. That thread fills error, which may be read only after get() has returned.
  auto written = std::async(std::launch::async, [&] { return WriteScreenPng(fb, path, &error); });
  if (written.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
    ADD_FAILURE() << "the write blocked";
    // Without a reader here a blocked writer would never finish, and get() would hang the test run
    // instead of failing it.
    std::ifstream drain(temp);  // lets the writer's open go
    std::string ignored((std::istreambuf_iterator<char>(drain)), {});
  }
  EXPECT_FALSE(written.get());
  EXPECT_NE(error.find("is a FIFO, not a regular file"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_fifo(temp)) << "what was there is left alone";
  EXPECT_FALSE(fs::exists(path));
}

// Runs the built program headless in dir; its exit status.
int RunKavel(const fs::path& dir, const std::string& args) {
  // Changing into dir first makes the relative names in args refer to the scratch directory. Both
  // output streams go to output.txt, which Output() reads.
  const std::string command =
      "cd '" + dir.string() + "' && '" + KAVEL_BIN_DIR + "/kavel' " + args + " >output.txt 2>&1";
  // On POSIX this is the raw wait status, not the bare exit code; the tests compare it only with
  // 0, where the two agree.
  return std::system(command.c_str());
}

std::string Output(const fs::path& dir) {
  std::ifstream in(dir / "output.txt");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(PngTest, StartUpScreenHeadlessMatchesThePanelTable) {
  std::ofstream(dir / "keys.txt") << "{wait 0.3}{F10}";
  ASSERT_EQ(RunKavel(dir, "--headless --modem loop --keys keys.txt --screenshot start.png"), 0)
      << Output(dir);
  unsigned w = 0, h = 0;
  const std::vector<uint32_t> shot = ReadPng(dir / "start.png", &w, &h);
  // The whole window: the screen at its top-left, the band view to its right, the
  // operating position's 94 rows under the screen.
  ASSERT_EQ(w, 960u);
  ASSERT_EQ(h, 574u);
  auto at = [&](int x, int y) { return shot[(400 + y) * w + x]; };

  struct Label {
    int x, y;
    std::string_view text;
  };
  constexpr Label kLabels[] = {
      {150, 0, "RX="},          {280, 0, "F1: VARICODE"}, {390, 0, "F2: DCD OFF"},
      {500, 0, "F3: NET ON"},   {150, 15, "TX="},         {280, 15, "F4: AFC OFF"},
      {390, 15, "F5: TX OFF"},  {500, 15, "F6: cwid"},    {280, 30, "F7: sound"},
      {390, 30, "F8: LOG OFF"}, {500, 30, "F9: file"},    {500, 60, "F10: quit"},
  };
  for (const Label& label : kLabels) {
    SCOPED_TRACE(std::string(label.text));
    Framebuffer want;
    want.SetViewport(0, 400, 639, 479, false);
    want.SetBkColor(1);
    want.SetColor(15);
    want.OutTextXY(label.x, label.y, label.text);
    for (int y = label.y; y < label.y + 8; ++y) {
      for (int x = label.x; x < label.x + 8 * static_cast<int>(label.text.size()); ++x) {
        ASSERT_EQ(at(x, y), kPalette[want.ShownColourAt(x, 400 + y)]) << x << "," << y;
      }
    }
  }
  // The mode line, the file name and the echo line show nothing; so does the text window.
  for (int y = 45; y < 53; ++y)
    for (int x = 350; x < 640; ++x) ASSERT_EQ(at(x, y), kPalette[1]) << "mode line " << x;
  for (int y = 60; y < 68; ++y)
    for (int x = 150; x < 150 + 40 * 8; ++x) ASSERT_EQ(at(x, y), kPalette[1]) << "echo line " << x;
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < kScreenWidth; ++x) ASSERT_EQ(shot[y * w + x], kPalette[1]) << x << "," << y;

  // The scope frame: both red circles (trail dots may have cut a few gaps) and the white line.
  Framebuffer frame;
  frame.SetColor(4);
  frame.Circle(72, 440, 28);
  frame.Circle(72, 440, 36);
  int ring = 0, red = 0;
  for (int y = 400; y < 480; ++y) {
    for (int x = 0; x < 150; ++x) {
      if (frame.PixelAt(x, y) != 4) continue;
      ++ring;
      if (shot[y * w + x] == kPalette[4]) ++red;
    }
  }
  EXPECT_GT(red, ring * 3 / 4) << red << " of " << ring;
  EXPECT_EQ(at(72, 40), kPalette[15]);
}

TEST_F(PngTest, AScreenshotThatCannotBeWrittenIsOneLineAndNoCrash) {
  std::ofstream(dir / "keys.txt") << "{F10}";
  // The exit status stays 0: a lost screenshot is reported but does not fail the run.
  EXPECT_EQ(RunKavel(dir, "--headless --modem loop --keys keys.txt --screenshot missing/s.png"), 0);
  const std::string out = Output(dir);
  EXPECT_NE(out.find("cannot write screenshot missing/s.png"), std::string::npos) << out;
  // The first newline is also the last character, so there is exactly one line. Empty output would
  // pass here, as npos equals size() - 1 when size() is 0, but the check above catches it.
  EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
}

// The text of 8 x 8 cells from (x, y) on in a screenshot, read back glyph by glyph:
// any pixel not the background's is set; a cell that is no printable glyph reads '?'.
std::string TextInShot(const std::vector<uint32_t>& shot, unsigned width, int x, int y, int columns,
                       uint32_t background) {
  std::string text;
  for (int c = 0; c < columns; ++c) {
    std::array<uint8_t, 8> cell{};
    for (int r = 0; r < 8; ++r)
      for (int b = 0; b < 8; ++b)
        if (shot[static_cast<size_t>(y + r) * width + static_cast<size_t>(x + 8 * c + b)] != background)
          cell[r] |= static_cast<uint8_t>(0x80 >> b);
    char found = '?';
    for (int ch = 32; ch < 127; ++ch)
      if (kFont8x8[ch] == cell) found = static_cast<char>(ch);
    text += found;
  }
  return text;
}

// A recording of a station's idle at 1000 Hz, 30 dB over the noise in 31.25 Hz, whose
// transmitter makes third-order products 25 dB under its tones: what the panel shows
// of it at the end is the built-in modem's meter, and the level set.
TEST_F(PngTest, TheStationLineShowsTheLevelAndTheRecordedStationsFigures) {
  const double tone = 0.2;
  const double noise_sd = std::sqrt(2 * tone * tone * std::pow(10.0, -30.0 / 10) * 4000 / 31.25);
  const double r = std::pow(10.0, -25.0 / 20);
  std::mt19937 rng(3);
  std::normal_distribution<double> gauss(0.0, noise_sd);
  std::vector<float> audio(8000 * 8);
  for (size_t n = 0; n < audio.size(); ++n) {
    const double t = static_cast<double>(n) / 8000;
    const auto at = [t](double hz) { return std::cos(2 * std::numbers::pi * hz * t); };
    audio[n] = static_cast<float>(tone * (at(984.375) + at(1015.625) - r * (at(953.125) + at(1046.875))) +
                                  gauss(rng));
  }
  std::string error;
  ASSERT_TRUE(WriteWav((dir / "idle.wav").string(), audio, &error)) << error;
  ASSERT_EQ(RunKavel(dir, "--headless --modem wav:idle.wav --speed 4 --tx-level -12 --screenshot s.png"),
            0)
      << Output(dir);
  unsigned w = 0, h = 0;
  const std::vector<uint32_t> shot = ReadPng(dir / "s.png", &w, &h);
  ASSERT_EQ(h, 574u);
  const int line_y = 480 + 82;
  const std::string line = TextInShot(shot, w, 8, line_y, 48, shot[static_cast<size_t>(line_y) * w]);
  SCOPED_TRACE(line);
  EXPECT_EQ(line.substr(0, 22), "TX -12 dB             ");
  int snr = 0, imd = 0;
  ASSERT_EQ(std::sscanf(line.c_str() + 22, "S/N %d dB     IMD %d dB", &snr, &imd), 2);
  EXPECT_NEAR(snr, 30, 2);
  EXPECT_NEAR(imd, -25, 2);
}

}  // namespace
}  // namespace kavel
