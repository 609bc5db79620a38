// The settings file: what it sets, the command line winning over it, a round trip
// through --save-settings, faults told in one line with the rest still used, and
// the receive frequency saved without touching the operator's own lines.
#include "station/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/posix/posix_files.h"
#include "tests/fakes/fakes.h"
#include "tests/tools/child_process.h"

namespace kavel {
namespace {

// Gives each test its own directory under /tmp with a kavel folder in it, and the real file system
// to work on. Tests put a file in place with Write, run the loader or a save on path_, and compare
// the outcome with Read. Start adds the command line on top of the file.
class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/kavel_settings_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // The kavel/kavel.conf tail is the layout SettingsPath builds under XDG_CONFIG_HOME, so dir_
    // can serve as that variable when a test starts the real program.
    path_ = dir_ + "/kavel/kavel.conf";
    std::filesystem::create_directories(dir_ + "/kavel");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Opening truncates any earlier content, and the temporary stream closes at the end of the
  // statement, so the text is on file before the next call reads it.
  void Write(const std::string& text) { std::ofstream(path_) << text; }
  // Returns the bytes as they stand, line ends included, so tests can compare whole files. A
  // missing file reads as an empty string, just as an empty one does.
  std::string Read() {
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The file, then the command line, as kavel starts.
  bool Start(std::vector<const char*> args, Options* o, std::string* load_error,
             std::string* error) {
    // The file must be loaded first: both steps write into the same Options, and the later one
    // wins. The result is dropped because a faulty file does not stop a start; what was wrong is
    // left in load_error for the test to check.
    LoadSettings(files_, path_, o, load_error);
    args.insert(args.begin(), "kavel");
    return ParseCommandLine(static_cast<int>(args.size()), args.data(), o, error);
  }

  PosixFileSystem files_;
  std::string dir_;
  std::string path_;
};

// The top-level port is the serial port number, while the one under [rig] is a device path; only
// the table keeps them apart. The rx_frequency line is searched for by its exact text in a later
// test, so the two must change together.
constexpr const char kStation[] = R"(# my station
callsign = "PA3XYZ"
location = "Utrecht"
modem = "sound"
port = 2
ptt = "/dev/ttyUSB0:rts"
tx_level = -12.5
rx_frequency = 1523.5

[audio]
in = "USB Audio CODEC Mono"
out = "USB Audio CODEC Analog Stereo"

[rig]
model = 3073
port = "/dev/ttyUSB1"
speed = 19200
)";

TEST_F(SettingsFileTest, LoadsEverySettingAndTheCommandLineWins) {
  Write(kStation);
  Options o;
  std::string load_error, error;
  ASSERT_TRUE(Start({}, &o, &load_error, &error)) << error;
  EXPECT_EQ(load_error, "");
  EXPECT_EQ(o.callsign, "PA3XYZ");
  // The file holds the bare place name, and loading adds the ", QTH " prefix, so the field has the
  // same form as after a command line.
  EXPECT_EQ(o.qth, ", QTH Utrecht");
  EXPECT_EQ(o.modem, "sound");
  EXPECT_EQ(o.port, 2);
  EXPECT_EQ(o.ptt, "/dev/ttyUSB0:rts");
  EXPECT_EQ(o.tx_level_db, -12.5);
  EXPECT_EQ(o.rx_frequency, 1523.5);
  EXPECT_EQ(CaptureDeviceFor(o), "USB Audio CODEC Mono");
  EXPECT_EQ(PlaybackDeviceFor(o), "USB Audio CODEC Analog Stereo");
  RigChoice rig;
  ASSERT_TRUE(RigChoiceFor(o, &rig, &error)) << error;
  EXPECT_EQ(rig.model, 3073);
  EXPECT_EQ(rig.port, "/dev/ttyUSB1");
  EXPECT_EQ(rig.speed, 19200);

  // Whatever the command line names replaces the file's, a group as a whole.
  Options c;
  // "-3" is the value of --tx-level although it starts with a dash, and the "3" after it is the
  // PORT. --audio-device displaces both the in and out names of the file. --rig displaces the
  // file's rig port and speed with the model; a leftover port would clash with rigctld, which has
  // its own.
  ASSERT_TRUE(
      Start({"--modem", "loop", "--audio-device", "Other Card", "--rig", "rigctld", "--tx-level",
             "-3", "3", "G4ABC"},
            &c, &load_error, &error))
      << error;
  EXPECT_EQ(c.modem, "loop");
  EXPECT_EQ(c.tx_level_db, -3);
  EXPECT_EQ(c.port, 3);
  EXPECT_EQ(c.callsign, "G4ABC");
  EXPECT_EQ(c.qth, ", QTH Utrecht") << "not named: the file's";
  EXPECT_EQ(CaptureDeviceFor(c), "Other Card");
  EXPECT_EQ(PlaybackDeviceFor(c), "Other Card");
  ASSERT_TRUE(RigChoiceFor(c, &rig, &error)) << error;
  EXPECT_EQ(rig.model, kRigctldModel);
  EXPECT_EQ(rig.port, kRigctldAddress);

  Options s;
  // --audio-out names one direction, so the file's capture device stays, unlike with
  // --audio-device above.
  ASSERT_TRUE(Start({"--serial-device", "/dev/ttyACM0", "--modem", "serial", "--audio-out", "Spk"},
                    &s, &load_error, &error))
      << error;
  EXPECT_EQ(SerialDeviceFor(s), "/dev/ttyACM0");
  EXPECT_EQ(s.ptt, "") << "a modem box keys itself: the file's line is not for it";
  EXPECT_EQ(CaptureDeviceFor(s), "USB Audio CODEC Mono");
  EXPECT_EQ(PlaybackDeviceFor(s), "Spk");
}

TEST_F(SettingsFileTest, AMissingFileSetsNothing) {
  Options o;
  std::string error;
  // A file that does not exist counts as success, not as a fault, and the defaults stay in place.
  EXPECT_TRUE(LoadSettings(files_, dir_ + "/none/kavel.conf", &o, &error)) << error;
  EXPECT_EQ(o.callsign, "NOCALL");
  EXPECT_FALSE(o.rx_frequency.has_value());
}

TEST_F(SettingsFileTest, WhatIsSavedLoadsBackTheSame) {
  Options o;
  std::string error;
  // The quotes in one device name and the backslash in the other need escaping when written, or
  // the saved text would not load back as the same names.
  const char* args[] = {
      "kavel",          "--modem",    "sound",  "--audio-in",         "Radio \"In\"",
      "--audio-out",    "Radio\\Out", "--rig",  "rigctld:shack:4533", "--ptt",
      "/dev/ttyS1:dtr", "--tx-level", "-20.5", "4",     "DL1ABC",
      "Berlin Mitte"};
  // 16 is the number of entries in args, the program name included, and must be changed along with
  // the list.
  ASSERT_TRUE(ParseCommandLine(16, args, &o, &error)) << error;
  // No argument above sets the receive frequency, so it is set by hand to take part in the round
  // trip.
  o.rx_frequency = 1234.5;
  std::filesystem::remove_all(dir_ + "/kavel");  // the directory is made
  ASSERT_TRUE(SaveSettings(files_, path_, o, &error)) << error;

  Options back;
  ASSERT_TRUE(LoadSettings(files_, path_, &back, &error)) << error << "\n" << Read();
  EXPECT_EQ(back.callsign, "DL1ABC");
  // Compared with the parsed field and not with the typed words, since parsing may shorten a
  // location. It also shows that the save takes the ", QTH " prefix off; otherwise loading would
  // add a second one.
  EXPECT_EQ(back.qth, o.qth);
  EXPECT_EQ(back.port, 4);
  EXPECT_EQ(back.modem, "sound");
  EXPECT_EQ(back.audio_in, "Radio \"In\"");
  EXPECT_EQ(back.audio_out, "Radio\\Out");
  EXPECT_EQ(back.rig, "rigctld:shack:4533");
  EXPECT_EQ(back.ptt, "/dev/ttyS1:dtr");
  EXPECT_EQ(back.tx_level_db, -20.5);
  EXPECT_EQ(back.rx_frequency, 1234.5);
  EXPECT_EQ(std::filesystem::directory_iterator(dir_ + "/kavel")->path(), path_)
      << "no temporary file left behind";
}

TEST_F(SettingsFileTest, ASettingsFileThatIsNoRegularFileIsRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);  // no writer: an open would wait for one
  Options o;
  std::string error;
  EXPECT_FALSE(LoadSettings(files_, path_, &o, &error));
  EXPECT_EQ(error, path_ + " is a FIFO, not a regular file");
  EXPECT_EQ(o.modem, "sim") << "the defaults stand";
  // The save refuses the same path, so the kind of file matters for writing as well as for
  // loading.
  EXPECT_FALSE(SaveRxFrequency(files_, path_, 1200.0, &error));
  std::filesystem::remove(path_);
  std::filesystem::create_directory(path_);
  EXPECT_FALSE(LoadSettings(files_, path_, &o, &error));
  EXPECT_EQ(error, path_ + " is a directory, not a regular file");
}

TEST_F(SettingsFileTest, AFaultQuotesTheFilesKeysAndValuesSafely) {
  // In the first three texts the file holds a backslash and u001b in plain characters, and the
  // control byte appears only once the TOML string is decoded. They therefore get past the parser
  // and reach the checks on keys and values, while the last one fails in the parser itself.
  const char* const kTexts[] = {
      "\"\\u001b]0;owned\\u0007\" = 1\n",  // a key no setting has
      "modem = \"\\u001b[2J\\nloop\"\n",   // a value no modem has
      "ptt = \"\\u001b[2J:cts\"\n",
      "\x1b[2J = 1\n",  // a raw control byte: not TOML
  };
  for (const char* text : kTexts) {
    SCOPED_TRACE(text);
    Write(text);
    Options o;
    std::string error;
    EXPECT_FALSE(LoadSettings(files_, path_, &o, &error));
    for (const char c : error) {
      EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "a raw byte in: " << error;
    }
    // The byte must show up as the four characters \x1b, whether it came from a decoded string or
    // stood raw in the file.
    EXPECT_NE(error.find("\\x1b"), std::string::npos) << error;
  }
}

TEST_F(SettingsFileTest, AFaultIsOneLineNamingFileLineAndKeyAndTheRestStillCounts) {
  struct Case {
    const char* text;
    const char* told;  // after the path
  };
  // Each told text starts with the line of the fault and then the key, with its table in front, as
  // in audio.input. Where two keys are wrong, as with modem and modem2, the earlier line is the
  // one told. The rigctld row has no line number, since the fault lies in two keys together. In
  // the two rows that are not TOML, the good modem line still counts, whether it comes after the
  // broken line or before it.
  const Case kCases[] = {
      {"callsign = \"PA3XYZ\"\nport = 9\nmodem = \"loop\"\n",
       ":2: port: needs a serial port number"},
      {"callsign = \"PA3XYZ\"\nmodem = \"radio\"\nmodem2 = 1\n", ":2: modem: needs sim, sound"},
      {"callsign = PA3XYZ\nmodem = \"loop\"\n", ":1: callsign: "},  // not TOML at all
      {"modem = \"loop\"\ncallsign = \"PA3XYZ\nlocation = \"Oslo\"\n", ":2: callsign: "},
      {"callsign = \"PA3XYZ\"\nmodem = \"loop\"\nrx_frequency = 9000\n", ":3: rx_frequency: "},
      {"callsign = \"PA3XYZ\"\nmodem = \"loop\"\ntx_level = -50\n",
       ":3: tx_level: needs a level in dB from 0 to -40, not -50"},
      {"callsign = \"PA3XYZ\"\nmodem = \"loop\"\ntx_level = \"-6\"\n", ":3: tx_level: "},
      {"callsign = \"PA3XYZ\"\nmodem = \"loop\"\ncallsing = \"X\"\n",
       ":3: callsing: is no setting"},
      {"callsign = \"PA3XYZ\"\nmodem = \"loop\"\n[audio]\ninput = \"X\"\n", ":4: audio.input: "},
      {"callsign = \"PA3XYZ\"\nmodem = \"loop\"\n[rig]\nmodel = \"rigctld\"\nport = \"/dev/x\"\n",
       ": rig: rigctld has its own port"},
      {"callsign = \"PA3XYZ\"\nmodem = \"loop\"\nptt = \"/dev/ttyS0:cts\"\n", ":3: ptt: "},
      {"callsign = \"PA3XYZ\"\nmodem = \"loop\"\nport = \"2\"\n", ":3: port: "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    Write(c.text);
    Options o;
    std::string error;
    EXPECT_FALSE(LoadSettings(files_, path_, &o, &error));
    // rfind with position 0 tests that the message starts with the path, without searching the
    // rest of it.
    EXPECT_EQ(error.rfind(path_, 0), 0u) << error;
    EXPECT_NE(error.find(c.told), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    // The bad key keeps its default; the good ones count.
    EXPECT_EQ(o.modem, std::string(c.told).find("modem") == std::string::npos ? "loop" : "sim");
    // No row has a usable top-level port: it is absent, 9, or "2" as a string, which is refused
    // because a number is needed.
    EXPECT_EQ(o.port, 1);
    // The two rows with a broken callsign line leave NOCALL; the others give PA3XYZ.
    EXPECT_TRUE(o.callsign == "PA3XYZ" || o.callsign == "NOCALL") << o.callsign;
    // When model and port clash in the rigctld row, both are dropped, not just the port.
    EXPECT_TRUE(o.rig.empty() && o.rig_port.empty());
    EXPECT_TRUE(o.ptt.empty());
  }
}

TEST_F(SettingsFileTest, SeveralFaultsAreCountedOnTheOneLine) {
  Write("port = 0\nmodem = 3\ncallsign = \"K1AB\"\n");
  Options o;
  std::string error;
  EXPECT_FALSE(LoadSettings(files_, path_, &o, &error));
  EXPECT_NE(error.find(":1: port:"), std::string::npos) << error;
  EXPECT_NE(error.find("(and 1 more)"), std::string::npos) << error;
  EXPECT_EQ(o.callsign, "K1AB");
}

TEST_F(SettingsFileTest, TheReceiveFrequencyIsSavedLeavingTheRestAsWritten) {
  Write(kStation);
  std::string error;
  // The frequency is written with one decimal, so 1000.04 becomes 1000.0.
  ASSERT_TRUE(SaveRxFrequency(files_, path_, 1000.04, &error)) << error;
  std::string expected = kStation;
  // 21 is the length of the text being replaced: 12 for the key, 3 for " = " and 6 for 1523.5.
  expected.replace(expected.find("rx_frequency = 1523.5"), 21, "rx_frequency = 1000.0");
  EXPECT_EQ(Read(), expected);

  // No such line yet: it goes among the top-level keys, before the first table.
  Write("callsign = \"K1AB\"\n\n[audio]\nin = \"X\"\n");
  // 702.25 is exact in binary, so this is a true tie between 702.2 and 702.3. The value expected
  // below needs ties rounded up; printf's "%.1f" would commonly round to the even digit and give
  // 702.2.
  ASSERT_TRUE(SaveRxFrequency(files_, path_, 702.25, &error)) << error;
  Options o;
  ASSERT_TRUE(LoadSettings(files_, path_, &o, &error)) << error << "\n" << Read();
  EXPECT_EQ(o.rx_frequency, 702.3);
  // Had the new line landed after the [audio] header, it would have become a key of that table and
  // the frequency would not have loaded.
  EXPECT_EQ(o.audio_in, "X");

  std::filesystem::remove(path_);
  // Without a file, the save makes one that holds this single line.
  ASSERT_TRUE(SaveRxFrequency(files_, path_, 1500, &error)) << error;
  EXPECT_EQ(Read(), "rx_frequency = 1500.0\n");
}

TEST_F(SettingsFileTest, AFileTooDeepOrTooLargeIsRefusedInOneLineBeforeParsing) {
  std::string header = "callsign = \"K1AB\"\n[a";
  std::string dotted = "callsign = \"K1AB\"\na";
  for (int i = 0; i < 20000; ++i) {  // 40 kB: the size alone would let them in
    header += ".a";
    dotted += ".a";
  }
  header += "]\n";
  dotted += " = 1\n";
  std::string inline_tables = "callsign = \"K1AB\"\nx = ";
  // 40 tables are opened and none is closed, so this is no valid TOML either. The answer must
  // still be the depth, which shows that depth is checked before the parser sees the text.
  for (int i = 0; i < 40; ++i) inline_tables += "{a = ";
  // One comment line of 70000 characters, harmless in content, puts the file over 65536 bytes. Its
  // message has no line number because the size concerns the whole file.
  const std::string large = "callsign = \"K1AB\"\n" + std::string(70000, '#') + "\n";
  struct Case {
    const std::string* text;
    const char* told;
  };
  const Case kCases[] = {
      {&header, ":2: nested deeper than 32 levels"},
      {&dotted, ":2: nested deeper than 32 levels"},
      {&inline_tables, ":2: nested deeper than 32 levels"},
      {&large, ": larger than 65536 bytes"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.told);
    Write(*c.text);
    Options o;
    std::string error;
    EXPECT_FALSE(LoadSettings(files_, path_, &o, &error));
    EXPECT_EQ(error.rfind(path_, 0), 0u) << error.substr(0, 300);
    EXPECT_NE(error.find(c.told), std::string::npos) << error.substr(0, 300);
    EXPECT_EQ(error.find('\n'), std::string::npos);
    // Bounds the message, so a key of 20000 parts cannot be quoted in full.
    EXPECT_LT(error.size(), 400u);
    // The callsign line is good and stands before the fault, yet it is not taken. This differs
    // from an ordinary fault, where the good lines still count.
    EXPECT_EQ(o.callsign, "NOCALL") << "nothing of such a file is taken";
    EXPECT_FALSE(SaveRxFrequency(files_, path_, 1000.0, &error));
    EXPECT_EQ(Read(), *c.text) << "nor written over";
  }
}

TEST_F(SettingsFileTest, TheParsersOwnWordsAreQuotedWhole) {
  for (const char* text : {"callsign = PA3XYZ\n", "a = {b = 1, c}\n", "x = [1,\n"}) {
    SCOPED_TRACE(text);
    Write(text);
    Options o;
    std::string error;
    EXPECT_FALSE(LoadSettings(files_, path_, &o, &error));
    // The parser's message must follow the place of the fault from its first word on, not cut down
    // to its tail.
    EXPECT_NE(error.find(": Error while parsing "), std::string::npos) << error;
  }
}

// Each file as the operator wrote it, and what it must be once the terminal has
// saved 1000.04 Hz: the one value changed, every other byte as it was.
TEST_F(SettingsFileTest, TheReceiveFrequencyIsEditedWhereItStandsAndNowhereElse) {
  struct Case {
    const char* before;
    const char* after;
  };
  // The key may be bare or in either kind of quotes, and the old number may have a sign or an
  // underscore; all of it is replaced, and a comment right behind it stays. The rows with a
  // multi-line string hold a line that looks like the key or like a table header, which a plain
  // search by line would pick wrongly. Without a final newline, one is added before the new line.
  const Case kCases[] = {
      {"\"rx_frequency\" = 1523.5  # quoted\n[audio]\nin = \"X\"\n",
       "\"rx_frequency\" = 1000.0  # quoted\n[audio]\nin = \"X\"\n"},
      {"'rx_frequency'=1_500#c\n", "'rx_frequency'=1000.0#c\n"},
      {"location = \"\"\"\nrx_frequency = 1\n\"\"\"\nrx_frequency = 900.0\n",
       "location = \"\"\"\nrx_frequency = 1\n\"\"\"\nrx_frequency = 1000.0\n"},
      {"callsign = \"K1AB\"\r\n\trx_frequency\t=\t+1523.5\r\nport = 2\r\n",
       "callsign = \"K1AB\"\r\n\trx_frequency\t=\t1000.0\r\nport = 2\r\n"},
      // No such key yet: a line before the first table, never inside a string.
      {"callsign = \"K1AB\"\n\n[audio]\nin = \"X\"\n",
       "callsign = \"K1AB\"\n\nrx_frequency = 1000.0\n[audio]\nin = \"X\"\n"},
      {"location = \"\"\"\n[audio]\n\"\"\"\n[rig]\nport = \"x\"\n",
       "location = \"\"\"\n[audio]\n\"\"\"\nrx_frequency = 1000.0\n[rig]\nport = \"x\"\n"},
      {"callsign = \"K1AB\"  # no line end", "callsign = \"K1AB\"  # no line end\nrx_frequency = 1000.0\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.before);
    Write(c.before);
    std::string error;
    ASSERT_TRUE(SaveRxFrequency(files_, path_, 1000.04, &error)) << error;
    EXPECT_EQ(Read(), c.after);
    Options o;
    // The result is not checked here; the frequency below is what shows that the edited file still
    // loads, and error explains a failure.
    LoadSettings(files_, path_, &o, &error);
    EXPECT_EQ(o.rx_frequency, 1000.0) << error;
  }
}

TEST_F(SettingsFileTest, AFileThatCannotBeEditedSafelyIsLeftAsItIsAndSaidSo) {
  // In the first three texts rx_frequency is a string or a table, so there is no number to
  // replace. In the last its line is good, but another line keeps the file from parsing, and that
  // alone stops the save.
  for (const char* text : {"rx_frequency = \"fast\"\n", "[rx_frequency]\nhz = 1\n",
                           "rx_frequency.hz = 1\n", "callsign = PA3XYZ\nrx_frequency = 1.0\n"}) {
    SCOPED_TRACE(text);
    Write(text);
    std::string error;
    EXPECT_FALSE(SaveRxFrequency(files_, path_, 1000.0, &error));
    EXPECT_EQ(error.rfind(path_ + ": the receive frequency is not saved: ", 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_EQ(Read(), text);
  }
}

// The file as the operator keeps it: private, behind a link into a dotfiles
// directory, with a second hard link; the save updates that file and keeps it so.
TEST_F(SettingsFileTest, TheSaveUpdatesTheOperatorsOwnFileKeepingModeAndLinks) {
  namespace fs = std::filesystem;
  fs::create_directories(dir_ + "/dotfiles");
  const std::string real = dir_ + "/dotfiles/kavel.conf";
  std::ofstream(real) << kStation;
  // Owner-only access differs from what a newly created file usually gets, so a save that put a
  // fresh file in place without copying the mode would show.
  ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
  ASSERT_EQ(::symlink(real.c_str(), path_.c_str()), 0);
  std::string error;
  ASSERT_TRUE(SaveRxFrequency(files_, path_, 1200.0, &error)) << error;
  // Renaming a new file over path_ would have replaced the link itself and left the file in
  // dotfiles with its old text.
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_NE(Read().find("rx_frequency = 1200.0\n"), std::string::npos) << Read();
  EXPECT_EQ(fs::status(real).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  // The second name tells an update in place from a replacement: after a rename over the file,
  // backup would still hold the old content and the link count would be 1.
  ASSERT_EQ(::link(real.c_str(), (dir_ + "/dotfiles/backup").c_str()), 0);
  Options o;
  o.rx_frequency = 1300.0;
  ASSERT_TRUE(SaveSettings(files_, path_, o, &error)) << error;
  EXPECT_EQ(fs::hard_link_count(real), 2u);
  std::ifstream backup(dir_ + "/dotfiles/backup");
  std::stringstream text;
  text << backup.rdbuf();
  // Reading through the other name shows the new text, so both names still lead to the one file.
  EXPECT_NE(text.str().find("rx_frequency = 1300.0"), std::string::npos) << text.str();
  // The two entries are kavel.conf and backup.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ + "/dotfiles"), fs::directory_iterator()), 2)
      << "no temporary file left behind";
}

TEST(RemoveLeftoverWrites, OnlyOurOwnDeadWritersRegularFilesGo) {
  testing::FakeFileSystem files;
  testing::FakeProcesses processes;
  // The settings path is a link, so leftovers are looked for beside the file it points to, in
  // dotfiles, and not beside the link.
  files.links["/home/op/.config/kavel/kavel.conf"] = "/home/op/dotfiles/kavel.conf";
  const std::string d = "/home/op/dotfiles/";
  // A leftover is the file's own name, then ".new" and a process number. Of these, only
  // kavel.conf.new100 goes: 200 is still running and 300 belongs to another user. A bare ".new"
  // has no number, 0400 has a leading zero that a printed process number would not have, and the
  // others do not carry the name and suffix at all.
  for (const char* name : {"kavel.conf", "kavel.conf.new100", "kavel.conf.new200",
                           "kavel.conf.new300", "kavel.conf.new", "kavel.conf.new0400",
                           "other.conf.new500", "kavel.conf.bak"})
    files.contents[d + name] = "x";
  files.links[d + "kavel.conf.new600"] = "/etc/passwd";  // planted: not ours to touch
  files.others.insert(d + "kavel.conf.new300");          // another user's
  files.contents["/home/op/.config/kavel/kavel.conf.new700"] = "x";  // beside the link, not ours
  processes.running = {200, 600};                        // 200 still writes

  RemoveLeftoverWrites(files, processes, "/home/op/.config/kavel/kavel.conf");
  std::vector<std::string> left;
  for (const auto& [name, text] : files.contents) left.push_back(name);
  // The names are listed in sorted order because the comparison depends on order, so a new one
  // must be put in its sorted place.
  EXPECT_EQ(left, (std::vector<std::string>{
                      "/home/op/.config/kavel/kavel.conf.new700", d + "kavel.conf",
                      d + "kavel.conf.bak", d + "kavel.conf.new", d + "kavel.conf.new0400",
                      d + "kavel.conf.new200", d + "kavel.conf.new300", d + "other.conf.new500"}));
  EXPECT_EQ(files.links.count(d + "kavel.conf.new600"), 1u);
}

// kavel itself: --save-settings writes what the file and command line make, and a
// start with a faulty file says one line and runs on the rest.
TEST_F(SettingsFileTest, KavelSavesItsSettingsAndStartsPastAFaultyFile) {
  const std::string kavel = std::string(KAVEL_BIN_DIR) + "/kavel";
  // Points the program's settings path at path_, so it reads and writes the test's file and not
  // that of whoever runs the test.
  const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + dir_};
  Write("location = \"Oslo\"\n");
  Child save = Spawn(dir_, {kavel, "--save-settings", "--modem", "loop", "2", "K1AB"}, env);
  const std::string said = ReadOutput(save, "", 20000);
  EXPECT_EQ(Wait(save, 20000), 0) << said;
  EXPECT_NE(said.find("settings written to " + path_), std::string::npos) << said;
  Options o;
  std::string error;
  ASSERT_TRUE(LoadSettings(files_, path_, &o, &error)) << error;
  // The callsign, modem and port come from the command line and must have been written to the file
  // next to the location that was already there.
  EXPECT_EQ(o.callsign, "K1AB");
  EXPECT_EQ(o.qth, ", QTH Oslo") << "the file's own, kept";
  EXPECT_EQ(o.modem, "loop");
  EXPECT_EQ(o.port, 2);

  Write("modem = \"loop\"\nport = 7\n");
  std::ofstream(dir_ + "/keys.txt") << "{wait 0.5}{F10}";
  // keys.txt is named without a directory, so the program has to run in dir_, where the line above
  // wrote it.
  Child run = Spawn(dir_, {kavel, "--headless", "--keys", "keys.txt"}, env);
  const std::string out = ReadOutput(run, "", 60000);
  // Status 0 shows that the faulty port line did not end the run with an error.
  EXPECT_EQ(Wait(run, 60000), 0) << out;
  // The whole line is matched, from the program name to the newline, so anything added after the
  // reason would fail.
  EXPECT_NE(out.find("kavel: " + path_ + ":2: port: needs a serial port number 1..4, not 7\n"),
            std::string::npos)
      << out;
}

TEST(SettingsPath, FollowsTheXdgBaseDirectory) {
  struct Case {
    const char* xdg;  // nullptr: unset
    const char* home;
    const char* path;
  };
  // An absolute XDG_CONFIG_HOME wins; when it is unset, empty or relative, .config under HOME is
  // used. With neither variable there is no path, and the result is an empty string.
  constexpr Case kCases[] = {
      {"/x/config", "/home/op", "/x/config/kavel/kavel.conf"},
      {nullptr, "/home/op", "/home/op/.config/kavel/kavel.conf"},
      {"", "/home/op", "/home/op/.config/kavel/kavel.conf"},
      {"relative", "/home/op", "/home/op/.config/kavel/kavel.conf"},  // only absolute counts
      {nullptr, nullptr, ""},
  };
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  const char* old_home = std::getenv("HOME");
  // The values are copied because setenv and unsetenv may invalidate what getenv returned. The old
  // pointers are used afterwards only to tell unset from set.
  const std::string saved_xdg = old_xdg ? old_xdg : "";
  const std::string saved_home = old_home ? old_home : "";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    c.xdg ? ::setenv("XDG_CONFIG_HOME", c.xdg, 1) : ::unsetenv("XDG_CONFIG_HOME");
    c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
    // EXPECT lets the loop go on after a mismatch, so the restoring lines below are reached. An
    // ASSERT would return early and leave the changed variables to the other tests in this
    // process.
    EXPECT_EQ(SettingsPath(), c.path);
  }
  // A variable that was unset is unset again and not set to an empty string, which keeps the two
  // states apart for later code.
  old_xdg ? ::setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
  old_home ? ::setenv("HOME", saved_home.c_str(), 1) : ::unsetenv("HOME");
}

}  // namespace
}  // namespace kavel
