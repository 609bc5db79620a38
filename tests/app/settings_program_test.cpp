// The settings file as an operator keeps it: written once with --save-settings, read
// at every start, and given back the receive frequency the terminal ended on.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Runs the built terminal in dir with XDG_CONFIG_HOME there; its exit code.
int Kavel(const fs::path& dir, const std::string& args) {
  const std::string command = "cd '" + dir.string() + "' && XDG_CONFIG_HOME='" + dir.string() +
                              "' '" KAVEL_BIN_DIR "/kavel' " + args + " > out.txt 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SettingsProgram, TheLastReceiveFrequencyIsKeptOnlyInAFileTheOperatorKeeps) {
  const fs::path dir = fs::temp_directory_path() / ("kavel-settings-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "keys.txt") << "{Right}{Right}{Right}{F10}";
  const fs::path conf = dir / "kavel" / "kavel.conf";

  // Without a settings file none is made.
  ASSERT_EQ(Kavel(dir, "--headless --keys keys.txt"), 0) << Read(dir / "out.txt");
  EXPECT_FALSE(fs::exists(conf));

  ASSERT_EQ(Kavel(dir, "--save-settings 1 PA3XYZ"), 0) << Read(dir / "out.txt");
  ASSERT_TRUE(fs::exists(conf));
  ASSERT_EQ(Kavel(dir, "--headless --keys keys.txt"), 0) << Read(dir / "out.txt");
  EXPECT_NE(Read(conf).find("rx_frequency = 1003.0"), std::string::npos) << Read(conf);
  // The next start begins there: three more presses end on 1006 Hz.
  ASSERT_EQ(Kavel(dir, "--headless --keys keys.txt"), 0) << Read(dir / "out.txt");
  EXPECT_NE(Read(conf).find("rx_frequency = 1006.0"), std::string::npos) << Read(conf);
  EXPECT_NE(Read(conf).find("callsign = 'PA3XYZ'"), std::string::npos) << "the rest is kept";
  fs::remove_all(dir);
}

}  // namespace
