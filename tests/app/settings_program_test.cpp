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
  // The redirection belongs to the program alone and comes after the cd, so out.txt lands in dir.
  // Each run overwrites it, and messages on stderr are in it too.
  const std::string command = "cd '" + dir.string() + "' && XDG_CONFIG_HOME='" + dir.string() +
                              "' '" KAVEL_BIN_DIR "/kavel' " + args + " > out.txt 2>&1";
  const int status = std::system(command.c_str());
  // std::system gives a wait status, not an exit code. A shell ended by a signal becomes -1, so it
  // cannot pass for the 0 that the tests ask for.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be opened reads as an empty string, so a search for expected text in it fails
// instead of throwing.
std::string Read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SettingsProgram, TheLastReceiveFrequencyIsKeptOnlyInAFileTheOperatorKeeps) {
  const fs::path dir = fs::temp_directory_path() / ("kavel-settings-" + std::to_string(getpid()));
  fs::create_directories(dir);
  // The unnamed stream closes at the end of this statement, so the keys are on disk before the
  // program starts. Each Right adds 1 Hz and F10 ends the run.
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

// A scratch directory with XDG_CONFIG_HOME's settings directory in it.
class SettingsProgramDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kavel-settings-program-XXXXXX";
    // mkdtemp writes the name it made over the X's, hence a writable array rather than a string
    // literal.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    conf_ = dir_ / "kavel" / "kavel.conf";
    // The tests write conf_ themselves, and an ofstream creates no directories.
    fs::create_directories(dir_ / "kavel");
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  fs::path conf_;
};

TEST_F(SettingsProgramDir, ADeepSettingsFileCostsOneLineNotTheStart) {
  std::string header = "[a";
  // The table name gets 20001 parts and the value below opens 50000 arrays, both far past the
  // limit of 32.
  for (int i = 0; i < 20000; ++i) header += ".a";
  for (const std::string& text : {header + "]\n", "x = " + std::string(50000, '[') + "\n"}) {
    std::ofstream(conf_) << text;
    ASSERT_EQ(Kavel(dir_, "--version"), 0) << Read(dir_ / "out.txt").substr(0, 300);
    const std::string out = Read(dir_ / "out.txt");
    // rfind from position 0 can match only at the start, so the complaint must be the first thing
    // printed.
    EXPECT_EQ(out.rfind("kavel: " + conf_.string() + ":1: nested deeper than 32 levels", 0), 0u)
        << out.substr(0, 300);
    EXPECT_NE(out.find("\nkavel 0.1.0\n"), std::string::npos) << out.substr(0, 300);
  }
}

TEST_F(SettingsProgramDir, AStartRemovesTheTemporaryFileAKilledWriteLeft) {
  // The id of a process that has ended: the writer a kill stopped.
  const pid_t ended = ::fork();
  // _exit leaves the child without running the exit handlers or flushing the buffers it copied
  // from the test process.
  if (ended == 0) ::_exit(0);
  // Until it is waited for, an ended child still holds its process id and could look alive.
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  std::ofstream(conf_) << "callsign = 'K1AB'\n";
  const fs::path left = conf_.string() + ".new" + std::to_string(ended);
  std::ofstream(left) << "callsign = 'K1";
  const fs::path planted = conf_.string() + ".new" + std::to_string(ended + 1);
  fs::create_symlink(conf_, planted);
  const fs::path running = conf_.string() + ".new" + std::to_string(::getpid());
  std::ofstream(running) << "being written";

  ASSERT_EQ(Kavel(dir_, "--version"), 0) << Read(dir_ / "out.txt");
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::is_symlink(planted)) << "a link is no temporary file of ours";
  EXPECT_TRUE(fs::exists(running)) << "its writer still runs";
  // The half-written text in the leftover file must not replace the settings.
  EXPECT_EQ(Read(conf_), "callsign = 'K1AB'\n");
}

TEST_F(SettingsProgramDir, TheEndingFrequencyGoesIntoTheOperatorsOwnFileAsWritten) {
  fs::create_directories(dir_ / "dotfiles");
  const fs::path real = dir_ / "dotfiles" / "kavel.conf";
  // Only the first rx_frequency is a key, and a quoted one; the second is text inside a multi-line
  // string and must stay 1.
  std::ofstream(real) << "\"rx_frequency\" = 1000.0    # where I listen\n"
                         "location = \"\"\"\nrx_frequency = 1\n\"\"\"\n";
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
  // Renaming a new file over conf_ would turn this link into a plain file and leave the real one
  // at 1000.0.
  fs::create_symlink(real, conf_);
  std::ofstream(dir_ / "keys.txt") << "{Right}{Right}{Right}{F10}";
  ASSERT_EQ(Kavel(dir_, "--headless --keys keys.txt"), 0) << Read(dir_ / "out.txt");
  EXPECT_EQ(Read(real),
            "\"rx_frequency\" = 1003.0    # where I listen\n"
            "location = \"\"\"\nrx_frequency = 1\n\"\"\"\n");
  EXPECT_TRUE(fs::is_symlink(conf_));
  EXPECT_EQ(fs::status(real).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // And the next start reads it without a word.
  ASSERT_EQ(Kavel(dir_, "--headless --keys keys.txt"), 0);
  EXPECT_EQ(Read(dir_ / "out.txt").find("kavel: "), std::string::npos) << Read(dir_ / "out.txt");
}

}  // namespace
