// Command line and the CQ and beacon texts.
#include "station/command_line.h"

#include <gtest/gtest.h>

#include <vector>

#include "station/kavel_options.h"
#include "terminal/terminal.h"
#include "transmitter/settings.h"

namespace kavel {
namespace {

// Takes args by value so that inserting the program name at index 0 leaves the caller's row as it
// was for later use. The array carries no closing null pointer, so the count is the one bound
// ParseCommandLine has. The words are passed as bare pointers, and whatever they point to must
// outlive the call.
bool Parse(std::vector<const char*> args, Options* options, std::string* error) {
  args.insert(args.begin(), "kavel");
  return ParseCommandLine(static_cast<int>(args.size()), args.data(), options, error);
}

TEST(CommandLineTest, PositionalArguments) {
  struct Case {
    std::vector<const char*> args;
    int port;
    const char* callsign;
    const char* qth;
  };
  // Each row gives the words typed and the port, callsign and location text they must yield. A
  // callsign of 20 letters keeps its first 15. "Amsterdam123" is cut so that ", QTH Amsterdam",
  // prefix included, is 15 characters as well. Words after the third positional are ignored, and
  // options may stand between positionals, as in the last row.
  const Case kCases[] = {
      {{}, 1, "NOCALL", ""},
      {{"2"}, 2, "NOCALL", ""},
      {{"", "pa3xyz"}, 1, "pa3xyz", ""},  // an empty argument counts as absent; case kept
      {{"3", "ABCDEFGHIJKLMNOPQRST"}, 3, "ABCDEFGHIJKLMNO", ""},
      {{"4", "G4ABC", "Amsterdam123"}, 4, "G4ABC", ", QTH Amsterdam"},
      {{"1", "G4ABC", "Oslo", "extra", "more"}, 1, "G4ABC", ", QTH Oslo"},
      {{"--headless", "2", "--modem", "loop", "K1AB"}, 2, "K1AB", ""},
  };
  for (const Case& c : kCases) {
    // A fresh Options for each row, so a value set by an earlier row cannot make a later one pass.
    Options o;
    std::string error;
    SCOPED_TRACE(c.callsign);
    // A failed ASSERT returns from the whole test, so the rows after it are not run.
    ASSERT_TRUE(Parse(c.args, &o, &error)) << error;
    EXPECT_EQ(o.port, c.port);
    EXPECT_EQ(o.callsign, c.callsign);
    EXPECT_EQ(o.qth, c.qth);
  }
}

TEST(CommandLineTest, RefusedCommandLines) {
  // Ports 0 and 5 lie just outside 1..4, and -41 and 3 lie outside the level range of 0 to -40.
  // "1x" and "-6dB" show that a number must fill the whole word. --rig-port and --rig-speed need a
  // --rig beside them, while rigctld takes its address in its own value, as host and port
  // together, and so refuses --rig-port.
  const std::vector<std::vector<const char*>> kBad = {
      {"COM1"},
      {"0"},
      {"5"},
      {"-1"},
      {"1x"},
      {"--bogus"},
      {"--modem", "radio"},
      {"--keys"},
      {"--headless=yes"},
      {"--audio-in"},
      {"--audio-out"},
      {"--rig", "ic7300"},
      {"--rig", "0"},
      {"--rig", "rigctld:4532"},
      {"--rig", "rigctld:host:0"},
      {"--rig", "rigctld:host:port"},
      {"--rig-port", "/dev/ttyUSB0"},
      {"--rig-speed", "9600"},
      {"--rig", "3073", "--rig-speed", "fast"},
      {"--rig", "rigctld", "--rig-port", "/dev/ttyS0"},
      {"--speed", "0"},
      {"--tx-timeout", "-1"},
      {"--tx-timeout", "ten"},
      {"--tx-level", "-41"},
      {"--tx-level", "3"},
      {"--tx-level", "loud"},
      {"--tx-level", "-6dB"},
      {"--ptt", "/dev/ttyUSB0:cts"},
  };
  for (const auto& args : kBad) {
    Options o;
    std::string error;
    SCOPED_TRACE(testing::PrintToString(args));
    EXPECT_FALSE(Parse(args, &o, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
  }
}

TEST(CommandLineTest, RefusalsQuoteWhatWasTypedSafelyOnOneLine) {
  // A hex escape in a C++ literal runs on for as long as hex digits follow, so the character after
  // each one here must not be such a digit. kShown is the printable form: the byte 0x1b becomes
  // the four characters \x1b, and the newline becomes a backslash and an n.
  const char* const kHostile = "\x1b]0;owned\x07\n\x1b[2J";
  const std::string kShown = "\\x1b]0;owned\\x07\\n\\x1b[2J";
  // These strings are named locals because kBad stores bare c_str() pointers, which would dangle
  // if they came from temporaries.
  const std::string with_colon = std::string(kHostile) + ":rts:x";
  const std::string unknown = std::string("--") + kHostile;
  const std::string single = std::string("-") + kHostile;
  const std::string rigctld = std::string("rigctld:") + kHostile;
  const std::vector<std::vector<const char*>> kBad = {
      {kHostile},
      {"--modem", kHostile},
      {"--ptt", with_colon.c_str()},
      {"--speed", kHostile},
      {"--rig", kHostile},
      {"--rig", rigctld.c_str()},
      {"--rig", "3073", "--rig-speed", kHostile},
      {unknown.c_str()},
      {single.c_str()},
  };
  for (const auto& args : kBad) {
    Options o;
    std::string error;
    SCOPED_TRACE(testing::PrintToString(args));
    ASSERT_FALSE(Parse(args, &o, &error));
    for (const char c : error) {
      // The two bounds work for either signedness of char: a byte from 0x80 up is negative when
      // char is signed and fails the first, or is above 0x7e when unsigned and fails the second. A
      // newline fails too, so this also proves that the message is one line.
      EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "a raw control byte in: " << error;
    }
    // The escaped text must appear whole, so dropping the control bytes or cutting the quote short
    // would fail as well.
    EXPECT_NE(error.find(kShown), std::string::npos) << error;
  }
}

TEST(CommandLineTest, DashHIsHelpAndOtherSingleDashWordsAreUnknownOptions) {
  Options o;
  std::string error;
  ASSERT_TRUE(Parse({"-h"}, &o, &error)) << error;
  EXPECT_TRUE(o.help);
  EXPECT_EQ(o.port, 1) << "not taken as a PORT";
  Options x;
  EXPECT_FALSE(Parse({"-x"}, &x, &error));
  EXPECT_EQ(error, "unknown option -x");
  Options negative;
  // A dash followed by a number is judged as a PORT out of range and not as an option, so the
  // message speaks of the serial port, unlike the one for -x.
  EXPECT_FALSE(Parse({"-1"}, &negative, &error));
  EXPECT_NE(error.find("serial port"), std::string::npos) << error;
}

TEST(CommandLineTest, OptionsAndDevices) {
  Options o;
  std::string error;
  // Port 9 is accepted here although 5 alone is refused, because --serial-device names the device
  // outright. The row also mixes the "=" form with the next-word form.
  ASSERT_TRUE(Parse({"9", "--serial-device=/dev/ttyUSB0", "--modem", "wav:in.wav", "--speed", "20",
                     "--ptt", "/dev/ttyUSB1:rts", "--screenshot", "s.png", "--keys", "k.txt",
                     "--tx-timeout", "0"},
                    &o, &error))
      << error;
  EXPECT_EQ(SerialDeviceFor(o), "/dev/ttyUSB0");
  EXPECT_EQ(o.modem, "wav:in.wav");
  EXPECT_DOUBLE_EQ(o.speed, 20.0);
  EXPECT_EQ(o.screenshot, "s.png");
  // Zero is a valid timeout and is stored as 0, not replaced by the default of 10 checked below.
  EXPECT_EQ(o.tx_timeout_minutes, 0);
  Options d;
  ASSERT_TRUE(Parse({"3"}, &d, &error));
  EXPECT_EQ(d.tx_timeout_minutes, 10);
  // PORT counts from 1 and the ttyS devices from 0, so port 3 is /dev/ttyS2.
  EXPECT_EQ(SerialDeviceFor(d), "/dev/ttyS2");
}

TEST(CommandLineTest, CaptureAndPlaybackDevicesFallBackToTheSharedName) {
  struct Case {
    std::vector<const char*> args;
    const char* capture;
    const char* playback;
  };
  // Each direction uses its own name if one is given, then the shared --audio-device name, then an
  // empty string. The last row puts --audio-in before --audio-device and still gets "Mic", so the
  // order of the words does not decide it.
  const Case kCases[] = {
      {{}, "", ""},
      {{"--audio-device", "USB Codec"}, "USB Codec", "USB Codec"},
      {{"--audio-in", "Radio In", "--audio-out=Radio Out"}, "Radio In", "Radio Out"},
      {{"--audio-device", "Both", "--audio-out", "Speaker"}, "Both", "Speaker"},
      {{"--audio-in", "Mic", "--audio-device", "Both"}, "Mic", "Both"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Options o;
    std::string error;
    ASSERT_TRUE(Parse(c.args, &o, &error)) << error;
    EXPECT_EQ(CaptureDeviceFor(o), c.capture);
    EXPECT_EQ(PlaybackDeviceFor(o), c.playback);
  }
}

TEST(CommandLineTest, RigChoices) {
  struct Case {
    std::vector<const char*> args;
    int model;
    const char* port;
    int speed;
  };
  // Without --rig the model is 0, and a speed of 0 stands for none given. A bare rigctld gets
  // localhost:4532. In "[::1]:4532" the colons inside the brackets belong to the host, so the port
  // is what follows the closing bracket.
  const Case kCases[] = {
      {{}, 0, "", 0},
      {{"--rig", "1"}, 1, "", 0},
      {{"--rig", "3073", "--rig-port", "/dev/ttyUSB0", "--rig-speed", "19200"},
       3073,
       "/dev/ttyUSB0",
       19200},
      {{"--rig", "rigctld"}, kRigctldModel, "localhost:4532", 0},
      {{"--rig=rigctld:shack.lan:4533"}, kRigctldModel, "shack.lan:4533", 0},
      {{"--rig", "rigctld:[::1]:4532"}, kRigctldModel, "[::1]:4532", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Options o;
    std::string error;
    ASSERT_TRUE(Parse(c.args, &o, &error)) << error;
    RigChoice rig;
    // Parsing only accepts the words; RigChoiceFor then turns them into model, port and speed, and
    // can fail by itself, so both steps are asserted.
    ASSERT_TRUE(RigChoiceFor(o, &rig, &error)) << error;
    EXPECT_EQ(rig.model, c.model);
    EXPECT_EQ(rig.port, c.port);
    EXPECT_EQ(rig.speed, c.speed);
  }
}

// Every option that takes a value takes it after "=" as well as in the next word, and
// each one's sample changes the options: a new row without a sample here fails.
TEST(CommandLineTest, EveryValueIsTakenAfterEqualsOrAsTheNextWord) {
  struct Sample {
    const char* flag;
    const char* value;
    std::vector<const char*> with;  // what the option needs beside it
  };
  // A value must differ from the option's default, or the last check in the loop fails: --modem is
  // "loop" because the default is "sim", and --tx-timeout is 15 because the default is 10.
  // --rig-port and --rig-speed bring a --rig along, as they are refused without one.
  const Sample kSamples[] = {
      {"--modem", "loop", {}},
      {"--serial-device", "/dev/ttyUSB0", {}},
      {"--audio-device", "USB Codec", {}},
      {"--audio-in", "Radio In", {}},
      {"--audio-out", "Radio Out", {}},
      {"--ptt", "/dev/ttyUSB1:dtr", {}},
      {"--rig", "3073", {}},
      {"--rig-port", "/dev/ttyUSB2", {"--rig", "3073"}},
      {"--rig-speed", "19200", {"--rig", "3073"}},
      {"--tx-wav", "out.wav", {}},
      {"--speed", "2.5", {}},
      {"--tx-timeout", "15", {}},
      {"--tx-level", "-20", {}},
      {"--screenshot", "s.png", {}},
      {"--keys", "keys.txt", {}},
  };
  for (const OptionRow<Options>& row : KavelOptionTable()) {
    // Rows without a flag, and flags that take no value, have nothing to try in two spellings.
    if (row.flag == nullptr || row.value == nullptr) continue;
    SCOPED_TRACE(row.flag);
    const Sample* sample = nullptr;
    // Converting to std::string compares the text; comparing two const char* would compare
    // addresses.
    for (const Sample& s : kSamples)
      if (std::string(s.flag) == row.flag) sample = &s;
    ASSERT_NE(sample, nullptr) << "no sample value for " << row.flag;
    const std::string joined = std::string(row.flag) + "=" + sample->value;
    // Both lists start with the same companion words, so they differ in the spelling of the one
    // option. joined must stay alive until Parse returns, since together holds a pointer into it.
    std::vector<const char*> apart = sample->with, together = sample->with;
    apart.insert(apart.end(), {row.flag, sample->value});
    together.push_back(joined.c_str());
    Options base, a, b;
    std::string error;
    ASSERT_TRUE(Parse(sample->with, &base, &error)) << error;
    ASSERT_TRUE(Parse(apart, &a, &error)) << error;
    ASSERT_TRUE(Parse(together, &b, &error)) << error;
    EXPECT_TRUE(a == b);
    // base was parsed from the companion words alone, so any difference comes from the option
    // under test. Without this check, two spellings that were both ignored would compare equal and
    // pass.
    EXPECT_FALSE(a == base) << "the value was not taken";
  }
}

// The usage is made from the table: every option in it but the hidden ones.
TEST(CommandLineTest, TheUsageNamesEveryOptionWithItsValue) {
  const std::string usage = UsageText();
  for (const OptionRow<Options>& row : KavelOptionTable()) {
    if (row.flag == nullptr) continue;
    const std::string shown =
        std::string("  ") + row.flag + (row.value != nullptr ? std::string(" ") + row.value : "");
    SCOPED_TRACE(shown);
    // The space or newline after the name keeps a flag from matching as the start of a longer one.
    // The last two forms are for flags that share a line: in "  -h, --help, --version", the first
    // two are followed by a comma and the last by the line end.
    const bool listed = usage.find(shown + " ") != std::string::npos ||
                        usage.find(shown + "\n") != std::string::npos ||
                        usage.find(std::string(" ") + row.flag + ",") != std::string::npos ||
                        usage.find(std::string(" ") + row.flag + "\n") != std::string::npos;
    // Comparing for equality tests both directions: a shown option must be listed and a hidden one
    // must not be.
    EXPECT_EQ(listed, !row.hidden) << usage;
  }
  EXPECT_NE(usage.find("\n  -h, --help, --version\n"), std::string::npos) << usage;
}

TEST(CommandLineTest, TheCompletionListHasEveryShownFlagOnALine) {
  const std::string list = CompletionLines(KavelOptionTable());
  // The newline closing each sample pins the end of the entry, so "--headless\n" also proves that
  // no value word follows a plain flag.
  for (const char* line : {"--modem KIND\n", "--headless\n", "--rig-speed N\n", "--help\n"})
    EXPECT_NE(list.find(line), std::string::npos) << line << " in\n" << list;
  EXPECT_EQ(list.find("--complete-options"), std::string::npos) << "hidden";
}

// "--" ends the options: what follows is a PORT, CALLSIGN or LOCATION even with a dash.
TEST(CommandLineTest, DoubleDashEndsTheOptions) {
  Options o;
  std::string error;
  // "2" is still read as the PORT after "--", and "-K1AB-" would be an unknown option without it,
  // as -x is.
  ASSERT_TRUE(Parse({"--headless", "--", "2", "-K1AB-"}, &o, &error)) << error;
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(o.port, 2);
  EXPECT_EQ(o.callsign, "-K1AB-");
}

TEST(MessageTextTest, LengthsAndContent) {
  struct Case {
    const char* callsign;
    const char* qth;
    size_t cq;
    size_t beacon;
  };
  // With n letters in the callsign, the CQ text is three lines of 29 + 3n characters and a closing
  // 10, so 97 + 9n: 151 for 6 letters and 232 for 15. The beacon is 34 + 3n, so 52 and 79. The
  // location adds its 15 characters to the beacon alone, which gives 94 and leaves the CQ at 232.
  constexpr Case kCases[] = {
      {"NOCALL", "", 151, 52},
      {"ABCDEFGHIJKLMNO", "", 232, 79},
      {"ABCDEFGHIJKLMNO", ", QTH Amsterdam", 232, 94},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.callsign);
    // The location is passed with its ", QTH " prefix already on, in the form that parsing stores
    // in Options.
    const Settings settings = MakeSettings(c.callsign, c.qth);
    EXPECT_EQ(settings.CqText.size(), c.cq);
    EXPECT_EQ(settings.BeaconText.size(), c.beacon);
  }
  const Settings settings = MakeSettings("G4ABC", "");
  EXPECT_EQ(settings.CqText,
            "CQ CQ CQ de G4ABC G4ABC G4ABC  31 baud PSK\r\n"
            "CQ CQ CQ de G4ABC G4ABC G4ABC  31 baud PSK\r\n"
            "CQ CQ CQ de G4ABC G4ABC G4ABC  31 baud PSK\r\n"
            "Pse KK\r\n\r\n");
  EXPECT_EQ(settings.BeaconText, "Test de G4ABC G4ABC G4ABC 31 baud PSK Beacon AR\r\n");
}

}  // namespace
}  // namespace kavel
