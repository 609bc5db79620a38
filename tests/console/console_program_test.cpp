// The built terminal driven by a key script, as an operator would drive it, with the
// status panel read back from its screenshot: the frequencies it shows after tuning
// with NET off and on, drawn exactly as the panel's own font draws them.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/framebuffer.h"

namespace kavel {
namespace {

namespace fs = std::filesystem;

constexpr int kPanelTop = 400;  // screen row of the panel's origin

struct Shot {
  bool ok = false;
  std::vector<uint32_t> rgb;  // 0xRRGGBB, row by row
  uint32_t At(int x, int y) const { return rgb[static_cast<size_t>(y * kScreenWidth + x)]; }
};

Shot ReadPng(const fs::path& path) {
  Shot shot;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return shot;
  image.format = PNG_FORMAT_RGB;
  // The screen stands at the window's top-left, whatever the band view adds beside it
  // and the operating panel under it.
  if (image.width < kScreenWidth || image.height < kScreenHeight) {
    png_image_free(&image);
    return shot;
  }
  const size_t width = image.width;
  std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return shot;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const size_t i = (static_cast<size_t>(y) * width + static_cast<size_t>(x)) * 3;
      shot.rgb.push_back(uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2]);
    }
  }
  shot.ok = true;
  return shot;
}

// Counts the pixels of an 8-row strip of text at panel (x, y) that differ from the
// text drawn alone on the panel's blue.
int Mismatches(const Shot& shot, int x, int y, const std::string& text) {
  Framebuffer expected;
  expected.SetViewport(0, kPanelTop, kScreenWidth - 1, kScreenHeight - 1, false);
  expected.SetBkColor(1);
  expected.SetColor(15);
  expected.OutTextXY(x, y, text);
  std::vector<uint32_t> rgb(kScreenWidth * kScreenHeight);
  expected.ShownRgb(rgb.data());
  int differ = 0;
  for (int row = kPanelTop + y; row < kPanelTop + y + 8; ++row) {
    for (int col = x; col < x + 8 * static_cast<int>(text.size()); ++col) {
      differ += shot.At(col, row) != rgb[static_cast<size_t>(row * kScreenWidth + col)];
    }
  }
  return differ;
}

class ConsoleProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("kavel-console-" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs the terminal headless on the loopback modem; the exit status.
  int Run(const std::string& keys) {
    std::ofstream(dir / "keys.txt") << keys;
    const std::string command = "cd '" + dir.string() + "' && '" + KAVEL_BIN_DIR +
                                "/kavel' --headless --modem loop --keys keys.txt"
                                " --screenshot shot.png >out.txt 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Output() const {
    std::ifstream in(dir / "out.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir;
};

TEST_F(ConsoleProgramTest, ScriptedTuningShowsOnThePanel) {
  // NET off, two steps up: RX moves, TX stays. NET on again, one step down: both
  // show the new value. F7 sounds the tone on the way (on the dummy audio driver).
  ASSERT_EQ(Run("{wait 0.2}{F3}{Right}{Right}{F7}{F3}{Left}{F7}{wait 0.2}{F10}"), 0) << Output();
  const Shot shot = ReadPng(dir / "shot.png");
  ASSERT_TRUE(shot.ok);
  EXPECT_EQ(Mismatches(shot, 150, 0, "RX= 1001.0 Hz"), 0);
  EXPECT_EQ(Mismatches(shot, 150, 15, "TX= 1001.0 Hz"), 0);
  // The check sees a wrong number: the one shown before the last step differs.
  EXPECT_GT(Mismatches(shot, 150, 0, "RX= 1002.0 Hz"), 0);
}

TEST_F(ConsoleProgramTest, TxKeepsItsValueWhileNetIsOff) {
  ASSERT_EQ(Run("{wait 0.2}{F3}{Left}{Left}{Left}{wait 0.2}{F10}"), 0) << Output();
  const Shot shot = ReadPng(dir / "shot.png");
  ASSERT_TRUE(shot.ok);
  EXPECT_EQ(Mismatches(shot, 150, 0, "RX=  997.0 Hz"), 0);
  EXPECT_EQ(Mismatches(shot, 150, 15, "TX= 1000.0 Hz"), 0);
}

}  // namespace
}  // namespace kavel
