// Keyboard commands through the fake keyboard: the order of each command's steps on
// the panel, keys ignored, commands during name entry, and the file pump's passes.
#include "console/keyboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/frequencies.h"
#include "console/labels.h"
#include "frame/terminal.h"
#include "link/rings.h"
#include "receiver/rx_text.h"
#include "tests/fakes/fakes.h"
#include "transmitter/auto_cq.h"
#include "transmitter/encoders.h"
#include "transmitter/file_send.h"
#include "transmitter/keying.h"

namespace kavel {
namespace {

using Log = std::vector<std::string>;
using testing::DrainTxQueue;

// Puts keys into a fake keyboard, runs HandleKeyboard, and checks the switches, the graphics log
// and the transmit queue it leaves behind. Press and Type go on until no key waits, so a test sees
// the state after the whole command. In the log a colour entry stands just before the drawing made
// in it, and many checks depend on that pairing and on its order. Tests clear the log or drain the
// queue just before the step they measure, because both also hold what earlier steps left there.
std::string Text(int x, int y, std::string_view s) {
  return "text " + std::to_string(x) + "," + std::to_string(y) + " " + std::string(s);
}
std::string ModeWord(std::string_view word) { return Text(kModeLineX, kModeLineY, word); }
std::string FileName(std::string_view name) { return Text(400, 45, name); }

// Both frequencies start at 1000 Hz with NetOn set, and the tuning tests count from there. The log
// is cleared last so that drawings made while setting up are not counted.
class KeyboardTest : public ::testing::Test, public testing::TerminalFixture {
 protected:
  KeyboardTest() {
    RxFreq = 0.0;
    SetRxFreq(1000.0);
    SetTxFreq(1000.0);
    NetOn = true;
    graphics.log.clear();
  }

  // Runs HandleKeyboard until every key typed so far has been taken.
  void Handle() {
    while (keyboard.Waiting() > 0) HandleKeyboard();
  }
  // Handle calls HandleKeyboard only while a key waits, so neither Press nor Type ever makes a
  // pass without a key. A file being sent therefore does not advance here; a test that wants that
  // calls HandleKeyboard itself.
  void Press(uint8_t extended) {
    keyboard.Extended(extended);
    Handle();
  }
  void Type(const std::string& text) {
    keyboard.Type(text);
    Handle();
  }

  // Position of a drawing in the log after the colour it was drawn in; -1 if absent.
  long Find(const std::string& line, int colour, size_t from = 0) const {
    const Log& log = graphics.log;
    // Starts at 1 at the lowest because the colour is read from the entry before. A drawing that
    // follows another with no colour entry between them is not found.
    for (size_t i = std::max<size_t>(from, 1); i < log.size(); ++i) {
      if (log[i] == line && log[i - 1] == "colour " + std::to_string(colour)) {
        return static_cast<long>(i);
      }
    }
    return -1;
  }

  // The contents must be in place before the carriage return, which ends the name and starts the
  // sending. A failed assertion here leaves only this helper, and the calling test runs on.
  void StartSendingFile(const std::string& name, const std::string& contents) {
    files.contents[name] = contents;
    Press(kKeyF9);
    Type(name + "\r");
    ASSERT_TRUE(FileSending);
  }
};

TEST_F(KeyboardTest, OrdinaryCharactersGoToTheHandlerAsTyped) {
  Type("a");
  EXPECT_EQ(TxLine.back(), 'a');
  EXPECT_FALSE(DrainTxQueue().empty());
}

TEST_F(KeyboardTest, ExtendedCodesWithoutACommandAreTakenAndIgnored) {
  // 0, 13 and 255 arrive here as extended codes, so 13 must not act as the Enter key would.
  constexpr uint8_t kCases[] = {kKeyUp, kKeyDown, 71 /* Home */, 106 /* Alt-F3 */, 84, 0, 13, 255};
  for (uint8_t code : kCases) {
    SCOPED_TRACE(static_cast<int>(code));
    graphics.log.clear();
    Press(code);
    EXPECT_EQ(keyboard.Waiting(), 0u);
    EXPECT_TRUE(graphics.log.empty());
    EXPECT_TRUE(DrainTxQueue().empty());
    EXPECT_FALSE(QuitRequested);
    EXPECT_EQ(RxFreq, 1000.0);
    EXPECT_EQ(CharHandler, TransmitChar);
  }
}

TEST_F(KeyboardTest, ALoneZeroAtTheEndIsDropped) {
  // A plain zero with no code behind it. HandleKeyboard is called once, so a single pass has to
  // take it.
  keyboard.Type(0);
  HandleKeyboard();
  EXPECT_EQ(keyboard.Waiting(), 0u);
  EXPECT_TRUE(graphics.log.empty());
}

TEST_F(KeyboardTest, SwitchKeysToggleTheirSwitch) {
  struct Case {
    uint8_t key;
    bool (*value)();
  };
  static const Case kCases[] = {
      {kKeyF1, [] { return AlphabetMode == amVaricode; }},
      {kKeyF2, [] { return DcdOn; }},
      {kKeyF3, [] { return NetOn.load(); }},
      {kKeyF4, [] { return AfcOn; }},
      {kKeyF7, [] { return SoundOn; }},
      {kKeyF8, [] { return LogOn; }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.key));
    // The value is read before the key rather than assumed, and the second press must bring it
    // back.
    const bool before = c.value();
    Press(c.key);
    EXPECT_NE(c.value(), before);
    Press(c.key);
    EXPECT_EQ(c.value(), before);
  }
  // Compared after all the keys, so it also proves that only F7 reaches the speaker, once for each
  // press.
  EXPECT_EQ(speaker.events, (std::vector<std::string>{"sound 1001", "nosound"}));
}

// The steps go 1000, 999, 1000, 1001. FreqWord has to follow RxFreq, and the TX line is the last
// thing drawn.
TEST_F(KeyboardTest, ArrowsTuneByOneHertz) {
  Press(kKeyLeft);
  EXPECT_EQ(RxFreq, 999.0);
  EXPECT_EQ(TxFreq, 999.0);
  Press(kKeyRight);
  Press(kKeyRight);
  EXPECT_EQ(RxFreq, 1001.0);
  EXPECT_EQ(FreqWord.load(), FrequencyWord(1001.0));
  EXPECT_EQ(graphics.log.back(), Text(150, 15, "TX= 1001.0 Hz"));
}

TEST_F(KeyboardTest, F5EndsTheAutomaticModesBeforeTogglingTheTransmitter) {
  struct Case {
    bool* mode;
    std::string_view word;
  };
  const Case kCases[] = {{&AutoCqOn, kModeAutoCq}, {&BeaconOn, kModeBeacon}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.word);
    *c.mode = true;
    graphics.log.clear();
    // The second case starts from the transmitter state the first one left, so F5 is tried in both
    // directions.
    const bool tx_before = TxOn;
    Press(kKeyF5);
    EXPECT_FALSE(*c.mode);
    EXPECT_NE(TxOn.load(), tx_before);
    const long erased = Find(ModeWord(c.word), kColourBackground);
    const long label = Find(Text(390, 15, TxLabel[TxOn ? 1 : 0]), kColourText);
    // Only the erasing needs this check: a missing label gives -1, which already fails the
    // comparison below.
    ASSERT_GE(erased, 0);
    EXPECT_LT(erased, label);
  }
}

TEST_F(KeyboardTest, AltF1ReplacesTheBeaconAndQueuesACqAtOnce) {
  BeaconOn = true;
  Press(kKeyAltF1);
  EXPECT_TRUE(AutoCqOn);
  EXPECT_FALSE(BeaconOn);
  ASSERT_GE(graphics.log.size(), 4u);
  // The old mode's word is erased before the new one is drawn, and nothing else is drawn before
  // them.
  EXPECT_EQ(Log(graphics.log.begin(), graphics.log.begin() + 4),
            (Log{"colour 1", ModeWord(kModeBeacon), "colour 12", ModeWord(kModeAutoCq)}));
  const size_t one_cq = DrainTxQueue().size();
  EXPECT_GT(one_cq, CqText.size());
  // Pressed again while AUTO CQ is on: one more CQ, again at once.
  Press(kKeyAltF1);
  // An equal size means one CQ was added, not two and not none. The key only queues text; the
  // transmitter stays off.
  EXPECT_EQ(DrainTxQueue().size(), one_cq);
  EXPECT_FALSE(TxOn);
}

TEST_F(KeyboardTest, AltF2ReplacesAutoCqAndQueuesABeaconAtOnce) {
  AutoCqOn = true;
  Press(kKeyAltF2);
  EXPECT_TRUE(BeaconOn);
  EXPECT_FALSE(AutoCqOn);
  ASSERT_GE(graphics.log.size(), 4u);
  EXPECT_EQ(Log(graphics.log.begin(), graphics.log.begin() + 4),
            (Log{"colour 1", ModeWord(kModeAutoCq), "colour 12", ModeWord(kModeBeacon)}));
  EXPECT_GT(DrainTxQueue().size(), BeaconText.size());
}

TEST_F(KeyboardTest, F9DuringAFileClosesItAndStartsAnEmptyEntry) {
  // One pass sends one of the five characters, so F9 comes in the middle of the file.
  StartSendingFile("LOG.TXT", "hello");
  HandleKeyboard();  // no key: the pump sends one character
  graphics.log.clear();
  Press(kKeyF9);
  EXPECT_FALSE(FileSending);
  EXPECT_EQ(files.open_files, 0);
  EXPECT_EQ(CharHandler, FileNameKey);
  EXPECT_EQ(SendFileName, "");
  EXPECT_EQ(graphics.log,
            (Log{"colour 1", ModeWord(kModeFileSend), "colour 12", ModeWord(kModeFile)}));
  HandleKeyboard();  // nothing more of the file
  EXPECT_EQ(files.open_files, 0);
}

TEST_F(KeyboardTest, F9TwiceStartsOverWithNoTraceOfTheFirstName) {
  // There is no file "ABC", so if "AB" were still in the name, the carriage return could not start
  // the sending.
  files.contents["AB"] = "x";
  files.contents["C"] = "";
  Press(kKeyF9);
  Type("AB");
  graphics.log.clear();
  Press(kKeyF9);
  EXPECT_EQ(SendFileName, "");
  const long file_word = Find(ModeWord(kModeFile), kColourMode);
  const long name_erased = Find(FileName("AB"), kColourBackground);
  ASSERT_GE(file_word, 0);
  // A name that was never erased gives -1 and fails here too, since file_word is at least 0.
  EXPECT_GT(name_erased, file_word);
  Type("C\r");
  EXPECT_TRUE(FileSending);  // "C", not "ABC"
}

// The right arrow tunes from 1000 to 1001 and the up arrow does nothing; neither may end the entry
// or add to the name.
TEST_F(KeyboardTest, CommandsKeepWorkingDuringNameEntry) {
  Press(kKeyF9);
  Type("X");
  Press(kKeyRight);
  Press(kKeyUp);
  Type("Y");
  EXPECT_EQ(RxFreq, 1001.0);
  EXPECT_EQ(SendFileName, "XY");
  EXPECT_EQ(CharHandler, FileNameKey);
}

TEST_F(KeyboardTest, TheFileGoesOutOnlyInPassesWithoutAKey) {
  StartSendingFile("F.TXT", "ab");
  DrainTxQueue();
  keyboard.Type("z");
  std::vector<std::vector<uint8_t>> passes;
  // The waiting key takes the first pass, then "a" and "b" take one each. FileSending is still
  // true after "b" because the end is noticed only on the next pass.
  for (int i = 0; i < 3; ++i) {
    HandleKeyboard();
    passes.push_back(DrainTxQueue());
  }
  EXPECT_TRUE(FileSending);
  HandleKeyboard();  // the end of the file
  EXPECT_FALSE(FileSending);
  EXPECT_EQ(files.open_files, 0);
  // Built after the passes because SendCodedChar fills the same queue. Coding the characters the
  // same way keeps the test independent of the alphabet in use.
  std::vector<std::vector<uint8_t>> expected;
  for (uint8_t c : {'z', 'a', 'b'}) {
    SendCodedChar(c);
    expected.push_back(DrainTxQueue());
  }
  EXPECT_EQ(passes, expected);
}

// F10 only raises the request: the transmitter stays on and the file stays open for sending.
TEST_F(KeyboardTest, F10RequestsTheEndWhateverIsGoingOn) {
  Press(kKeyF5);
  StartSendingFile("F.TXT", "abc");
  Press(kKeyF10);
  EXPECT_TRUE(QuitRequested);
  EXPECT_TRUE(TxOn);
  EXPECT_TRUE(FileSending);
}

}  // namespace
}  // namespace kavel
