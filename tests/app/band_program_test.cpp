// The band view as an operator uses it, through the built program: a station that
// is mid-over when the terminal starts elsewhere is tuned by a click on the
// waterfall, snapped to its carrier, and its text shows at once; Up and Down step
// between stations; the screenshot holds the whole window.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "modem/wav_file.h"

namespace {

namespace fs = std::filesystem;

constexpr double kStationHz = 1500.0;
// Column of kStationHz on the waterfall (100..3000 Hz over 320 pixels), right of the screen.
constexpr int kStationX = 640 + static_cast<int>((kStationHz - 100.0) / (2900.0 / 320.0));
constexpr const char* kText =
    "CQ CQ de PA3XYZ PA3XYZ this is a test of the band view, a click mid-over should show "
    "the text at once. Some more words so that the over lasts a good while after the click. "
    "73 de PA3XYZ k\r\n";

class BandProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("kavel-band-" + std::to_string(getpid()));
    fs::create_directories(dir / "cfg");
    std::ofstream(dir / "text.txt") << kText;
    ASSERT_EQ(Run("'" KAVEL_BIN_DIR "/kavel-encode' --freq 1500 text.txt clean.wav"), 0);
    // A real recording has noise under the station: +10 dB in 3 kHz.
    std::vector<float> samples;
    std::string error;
    ASSERT_TRUE(kavel::ReadWav((dir / "clean.wav").string(), &samples, &error)) << error;
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.5f / std::sqrt(2.0f) / 3.16f / 1.2f);
    for (float& s : samples) s += noise(random);
    ASSERT_TRUE(kavel::WriteWav((dir / "band.wav").string(), samples, &error)) << error;
    // A settings file, so that the receive frequency the run ends on can be read back.
    ASSERT_EQ(Run("XDG_CONFIG_HOME='" + (dir / "cfg").string() + "' '" KAVEL_BIN_DIR "/kavel' --save-settings"), 0);
  }
  void TearDown() override { fs::remove_all(dir); }

  int Run(const std::string& command) {
    const std::string full = "cd '" + dir.string() + "' && " + command + " > out.txt 2>&1";
    const int status = std::system(full.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  double EndedOn() {
    const std::string conf = Read("cfg/kavel/kavel.conf");
    const size_t at = conf.find("rx_frequency = ");
    return at == std::string::npos ? -1 : std::stod(conf.substr(at + 15));
  }
  int Kavel(const std::string& keys) {
    std::ofstream(dir / "keys.txt") << keys;
    return Run("XDG_CONFIG_HOME='" + (dir / "cfg").string() + "' '" KAVEL_BIN_DIR
               "/kavel' --headless --modem wav:band.wav --speed 4 --keys keys.txt "
               "--screenshot shot.png");
  }

  fs::path dir;
};

TEST_F(BandProgramTest, AClickMidOverTunesToTheStationAndShowsItsTextAtOnce) {
  // Three seconds of audio in (the preamble long gone), the click; four more seconds.
  ASSERT_EQ(Kavel("{F8}{wait 0.75}{click " + std::to_string(kStationX) + " 120}{wait 1}{F10}"), 0)
      << Read("out.txt");
  EXPECT_NEAR(EndedOn(), kStationHz, 1.0) << "snapped to the carrier, not the pixel";
  const std::string log = Read("KAVEL.LOG");
  ASSERT_GE(log.size(), 12u) << "text shows at once, without waiting for a preamble";
  EXPECT_EQ(log.find("CQ CQ de"), std::string::npos) << "the start of the over had gone by";
  // Carrier detect opens mid-character: the first character may be wrong, the rest not.
  EXPECT_NE(std::string(kText).find(log.substr(2)), std::string::npos) << log;
}

TEST_F(BandProgramTest, UpAndDownStepToTheNextStationAndTheScreenshotHoldsTheBandView) {
  ASSERT_EQ(Kavel("{wait 0.75}{Up}{wait 0.25}{F10}"), 0) << Read("out.txt");
  EXPECT_NEAR(EndedOn(), kStationHz, 1.0) << "up from 1000 Hz to the station above";
  ASSERT_EQ(Kavel("{wait 0.75}{Down}{wait 0.25}{F10}"), 0) << Read("out.txt");
  EXPECT_NEAR(EndedOn(), kStationHz, 1.0) << "nothing lies below it: RX stays";
  ASSERT_EQ(Kavel("{PgUp}{PgUp}{PgDn}{F10}"), 0) << Read("out.txt");
  EXPECT_NEAR(EndedOn(), kStationHz + 10.0, 0.01) << "PgUp and PgDn move 10 Hz";

  // The picture is the whole window: 960 pixels wide with the band view.
  std::ifstream png(dir / "shot.png", std::ios::binary);
  unsigned char header[24] = {};
  png.read(reinterpret_cast<char*>(header), sizeof header);
  const unsigned width = (header[16] << 24) | (header[17] << 16) | (header[18] << 8) | header[19];
  EXPECT_EQ(width, 960u);
}

}  // namespace
