// Keyboard commands through the fake keyboard: the order of each command's steps on
// the panel, keys ignored, commands during name entry, and the file pump's passes.
#include "terminal/key_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "terminal/tuner.h"
#include "console/panel.h"
#include "terminal/terminal.h"
#include "link/contract.h"
#include "tests/fakes/fakes.h"
#include "transmitter/transmitter.h"

namespace kavel {
namespace {

using Log = std::vector<std::string>;
using Handler = KeyCommands::CharHandlerKind;

// Builds a drawing exactly as the fake graphics logs it, because the tests compare whole strings:
// Text(150, 15, "TX= 1001.0 Hz") gives "text 150,15 TX= 1001.0 Hz". The colour is a separate log
// entry just before it.
std::string Text(int x, int y, std::string_view s) {
  return "text " + std::to_string(x) + "," + std::to_string(y) + " " + std::string(s);
}
std::string ModeWord(std::string_view word) { return Text(kModeLineAt.x, kModeLineAt.y, word); }
std::string FileName(std::string_view name) { return Text(400, 45, name); }

// Keys go into the fake keyboard and are taken by KeyCommands one pass at a time; the effects are
// then read from the graphics log, the transmit queue and the terminal's own state.
class KeyboardTest : public ::testing::Test, public testing::TerminalFixture {
 protected:
  // Each test starts at 1000.0 Hz on both receive and transmit with NET on, so tuning also moves
  // the transmit frequency. The log is cleared last, so that it holds only what the test itself
  // causes.
  KeyboardTest() {
    terminal->tuner().TuneTo(1000.0, TuneCause::kSet);
    terminal->tuner().SetTxFreq(1000.0);
    terminal->tuning().NetOn = true;
    graphics.log.clear();
  }

  Transmitter& tx() { return terminal->transmitter(); }
  KeyCommands& keys() { return terminal->keys(); }
  double RxFreq() { return terminal->tuner().RxFreq(); }
  void HandleKeyboard() { keys().HandleKeyboard(&keyboard); }
  std::vector<uint8_t> DrainTxQueue() { return testing::DrainTxQueue(*terminal); }

  // Runs HandleKeyboard until every key typed so far has been taken.
  void Handle() {
    while (keyboard.Waiting() > 0) HandleKeyboard();
  }
  // Handle stops as soon as no key is waiting, so Press and Type add no keyless pass. A file being
  // sent therefore does not advance unless a test calls HandleKeyboard itself.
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
    // The search starts at entry 1 because a match needs the colour entry before it. Only a
    // drawing directly after its colour change counts, and the index returned is the drawing's, so
    // two results can be compared for order.
    for (size_t i = std::max<size_t>(from, 1); i < log.size(); ++i) {
      if (log[i] == line && log[i - 1] == "colour " + std::to_string(colour)) {
        return static_cast<long>(i);
      }
    }
    return -1;
  }

  // The contents must be in place before the name is entered, since the carriage return opens the
  // file. A failed ASSERT here leaves only this helper, and the calling test runs on.
  void StartSendingFile(const std::string& name, const std::string& contents) {
    files.contents[name] = contents;
    Press(kKeyF9);
    Type(name + "\r");
    ASSERT_TRUE(tx().FileSending());
  }
};

TEST_F(KeyboardTest, OrdinaryCharactersGoToTheHandlerAsTyped) {
  Type("a");
  EXPECT_EQ(tx().TxLine().back(), 'a');
  EXPECT_FALSE(DrainTxQueue().empty());
}

TEST_F(KeyboardTest, ExtendedCodesWithoutACommandAreTakenAndIgnored) {
  // The arrows do nothing here because no band is attached. 13 and 0 matter as second bytes: after
  // the extended prefix they must not act as Enter or as the start of another code.
  constexpr uint8_t kCases[] = {kKeyUp, kKeyDown, 71 /* Home */, 106 /* Alt-F3 */, 84, 0, 13, 255};
  for (uint8_t code : kCases) {
    SCOPED_TRACE(static_cast<int>(code));
    graphics.log.clear();
    Press(code);
    EXPECT_EQ(keyboard.Waiting(), 0u);
    EXPECT_TRUE(graphics.log.empty());
    EXPECT_TRUE(DrainTxQueue().empty());
    EXPECT_FALSE(terminal->quit_requested());
    EXPECT_EQ(RxFreq(), 1000.0);
    EXPECT_EQ(keys().char_handler(), Handler::kTransmitChar);
  }
}

TEST_F(KeyboardTest, ALoneZeroAtTheEndIsDropped) {
  // A zero announces an extended code, but here no second byte follows. One pass has to take it
  // without waiting for the rest.
  keyboard.Type(0);
  HandleKeyboard();
  EXPECT_EQ(keyboard.Waiting(), 0u);
  EXPECT_TRUE(graphics.log.empty());
}

TEST_F(KeyboardTest, SwitchKeysToggleTheirSwitch) {
  struct Case {
    uint8_t key;
    bool (*value)(Terminal&);
  };
  // The lambdas capture nothing, so they convert to plain function pointers. Each press is
  // compared with the value read just before it, so the table need not know which switches start
  // on.
  static const Case kCases[] = {
      {kKeyF1, [](Terminal& t) { return t.receiver().AlphabetMode() == amVaricode; }},
      {kKeyF2, [](Terminal& t) { return t.receiver().DcdOn(); }},
      {kKeyF3, [](Terminal& t) { return t.tuning().NetOn.load(); }},
      {kKeyF4, [](Terminal& t) { return t.receiver().AfcOn(); }},
      {kKeyF7, [](Terminal& t) { return t.tuner().SoundOn(); }},
      {kKeyF8, [](Terminal& t) { return t.rx_text().LogOn(); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.key));
    const bool before = c.value(*terminal);
    Press(c.key);
    EXPECT_NE(c.value(*terminal), before);
    Press(c.key);
    EXPECT_EQ(c.value(*terminal), before);
  }
  // Of the six keys only F7 reaches the speaker: the first press starts the tone for 1000.0 Hz,
  // the second stops it.
  EXPECT_EQ(speaker.events, (std::vector<std::string>{"sound 1001", "nosound"}));
}

TEST_F(KeyboardTest, ArrowsTuneByOneHertz) {
  Press(kKeyLeft);
  EXPECT_EQ(RxFreq(), 999.0);
  EXPECT_EQ(terminal->tuner().TxFreq(), 999.0);
  Press(kKeyRight);
  Press(kKeyRight);
  EXPECT_EQ(RxFreq(), 1001.0);
  EXPECT_EQ(static_cast<uint32_t>(terminal->tuning().FreqWord.load()), FrequencyWord(1001.0));
  // The receive text is drawn before the transmit text, so with NET on the last entry is the
  // transmit line.
  EXPECT_EQ(graphics.log.back(), Text(150, 15, "TX= 1001.0 Hz"));
}

TEST_F(KeyboardTest, F5EndsTheAutomaticModesBeforeTogglingTheTransmitter) {
  struct Case {
    bool* mode;
    std::string_view word;
  };
  // The modes are set directly in the state, which draws nothing, so the mode word found later can
  // only be the one F5 erased.
  TransmitterState& state = tx().state_for_test();
  const Case kCases[] = {{&state.AutoCqOn, kModeAutoCq}, {&state.BeaconOn, kModeBeacon}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.word);
    *c.mode = true;
    graphics.log.clear();
    // The transmitter is not reset between the cases, so the second press toggles it the opposite
    // way from the first.
    const bool tx_before = tx().TxOn();
    Press(kKeyF5);
    EXPECT_FALSE(*c.mode);
    EXPECT_NE(tx().TxOn(), tx_before);
    const long erased = Find(ModeWord(c.word), kColourBackground);
    const long label = Find(Text(390, 15, TxLabel[tx().TxOn() ? 1 : 0]), kColourText);
    // Without this check a missing erase, -1, would pass as being earlier than the label.
    ASSERT_GE(erased, 0);
    EXPECT_LT(erased, label);
  }
}

TEST_F(KeyboardTest, AltF1ReplacesTheBeaconAndQueuesACqAtOnce) {
  tx().state_for_test().BeaconOn = true;
  Press(kKeyAltF1);
  EXPECT_TRUE(tx().AutoCqOn());
  EXPECT_FALSE(tx().BeaconOn());
  // The size is asserted first because begin() + 4 would run past the end of a shorter log.
  ASSERT_GE(graphics.log.size(), 4u);
  EXPECT_EQ(Log(graphics.log.begin(), graphics.log.begin() + 4),
            (Log{"colour 1", ModeWord(kModeBeacon), "colour 12", ModeWord(kModeAutoCq)}));
  // Draining empties the queue, so the count after the second press is that press's CQ alone.
  const size_t one_cq = DrainTxQueue().size();
  EXPECT_GT(one_cq, terminal->settings().CqText.size());
  // Pressed again while AUTO CQ is on: one more CQ, again at once.
  Press(kKeyAltF1);
  EXPECT_EQ(DrainTxQueue().size(), one_cq);
  // Alt-F1 only queues the text; it does not key the transmitter.
  EXPECT_FALSE(tx().TxOn());
}

TEST_F(KeyboardTest, AltF2ReplacesAutoCqAndQueuesABeaconAtOnce) {
  tx().state_for_test().AutoCqOn = true;
  Press(kKeyAltF2);
  EXPECT_TRUE(tx().BeaconOn());
  EXPECT_FALSE(tx().AutoCqOn());
  ASSERT_GE(graphics.log.size(), 4u);
  EXPECT_EQ(Log(graphics.log.begin(), graphics.log.begin() + 4),
            (Log{"colour 1", ModeWord(kModeAutoCq), "colour 12", ModeWord(kModeBeacon)}));
  EXPECT_GT(DrainTxQueue().size(), terminal->settings().BeaconText.size());
}

TEST_F(KeyboardTest, F9DuringAFileClosesItAndStartsAnEmptyEntry) {
  StartSendingFile("LOG.TXT", "hello");
  // One of the five characters goes out, so F9 interrupts a file that is partly sent.
  HandleKeyboard();  // no key: the pump sends one character
  graphics.log.clear();
  Press(kKeyF9);
  EXPECT_FALSE(tx().FileSending());
  EXPECT_EQ(files.open_files, 0);
  EXPECT_EQ(keys().char_handler(), Handler::kFileNameKey);
  EXPECT_EQ(keys().SendFileName(), "");
  // The whole log is compared: the new entry starts with an empty name, so no file name is drawn
  // or erased.
  EXPECT_EQ(graphics.log,
            (Log{"colour 1", ModeWord(kModeFileSend), "colour 12", ModeWord(kModeFile)}));
  HandleKeyboard();  // nothing more of the file
  EXPECT_EQ(files.open_files, 0);
}

TEST_F(KeyboardTest, F9TwiceStartsOverWithNoTraceOfTheFirstName) {
  // There is no file "ABC", so if the first name were kept the open would find nothing. "C" is
  // empty but still counts as being sent, because its end is noticed only in a later pass without
  // a key.
  files.contents["AB"] = "x";
  files.contents["C"] = "";
  Press(kKeyF9);
  Type("AB");
  graphics.log.clear();
  Press(kKeyF9);
  EXPECT_EQ(keys().SendFileName(), "");
  const long file_word = Find(ModeWord(kModeFile), kColourMode);
  const long name_erased = Find(FileName("AB"), kColourBackground);
  ASSERT_GE(file_word, 0);
  EXPECT_GT(name_erased, file_word);
  Type("C\r");
  EXPECT_TRUE(tx().FileSending());  // "C", not "ABC"
}

TEST_F(KeyboardTest, CommandsKeepWorkingDuringNameEntry) {
  Press(kKeyF9);
  Type("X");
  Press(kKeyRight);
  // With no band attached Up does nothing, and neither arrow may add to the name or end its entry.
  Press(kKeyUp);
  Type("Y");
  EXPECT_EQ(RxFreq(), 1001.0);
  EXPECT_EQ(keys().SendFileName(), "XY");
  EXPECT_EQ(keys().char_handler(), Handler::kFileNameKey);
}

TEST_F(KeyboardTest, TheFileGoesOutOnlyInPassesWithoutAKey) {
  StartSendingFile("F.TXT", "ab");
  // Clears whatever starting the file queued, so that the first pass holds only the typed key.
  DrainTxQueue();
  keyboard.Type("z");
  std::vector<std::vector<uint8_t>> passes;
  // The first pass takes 'z' and leaves the file alone; the next two send 'a' and 'b'. The file is
  // still open after 'b', since only a fourth pass finds its end.
  for (int i = 0; i < 3; ++i) {
    HandleKeyboard();
    passes.push_back(DrainTxQueue());
  }
  EXPECT_TRUE(tx().FileSending());
  HandleKeyboard();  // the end of the file
  EXPECT_FALSE(tx().FileSending());
  EXPECT_EQ(files.open_files, 0);
  // The expected codes come from the same transmitter, so the test checks which character goes out
  // in which pass and does not depend on the alphabet's codes.
  std::vector<std::vector<uint8_t>> expected;
  for (uint8_t c : {'z', 'a', 'b'}) {
    tx().SendCodedChar(c);
    expected.push_back(DrainTxQueue());
  }
  EXPECT_EQ(passes, expected);
}

TEST_F(KeyboardTest, F10RequestsTheEndWhateverIsGoingOn) {
  Press(kKeyF5);
  StartSendingFile("F.TXT", "abc");
  Press(kKeyF10);
  // F10 only raises the request: the over and the file are still running when the key has been
  // handled.
  EXPECT_TRUE(terminal->quit_requested());
  EXPECT_TRUE(tx().TxOn());
  EXPECT_TRUE(tx().FileSending());
}

// A band view that answers from a fixed list, noting what the terminal asks of it.
class ListBand : public Band {
 public:
  std::optional<double> TuneAt(int, int) override { return std::nullopt; }
  // The two answers differ so that a test can tell from the receive frequency which direction was
  // asked for.
  std::optional<double> NextStation(double, int direction) override {
    return direction > 0 ? 1850.0 : 700.0;
  }
  void ShowTuning(double, double, bool) override {}
  bool ScrollAt(int x, int, int rows) override {
    // The list claims the pointer from x = 640 rightwards; false means the event was not over it.
    if (x < 640) return false;
    scrolled += rows;
    return true;
  }
  void SetListFocus(bool on) override { focus = on; }
  void MoveListCursor(int lines) override { cursor += lines; }
  std::optional<double> ListCursorStation() override { return 1500.0; }
  bool SelectFrom(int x, int) override { return x >= 640; }
  std::string SelectedText() override { return "1500.0 cq cq de PA3XYZ"; }
  bool focus = false;
  int cursor = 0;
  int scrolled = 0;
};

TEST_F(KeyboardTest, ScrollBackByKeysAndWheelAndCopyWhatIsDragged) {
  for (int n = 1; n <= 100; ++n) {
    for (char c : "line " + std::to_string(n) + "\r") terminal->rx_text().ShowRxChar(c, true);
  }
  RxText& rx = terminal->rx_text();
  Press(kKeyShiftPgUp);
  Press(kKeyShiftPgUp);
  // Two pages make 48 rows, so a page is 24.
  EXPECT_EQ(rx.ScrolledBack(), 48);
  Press(kKeyShiftPgDn);
  EXPECT_EQ(rx.ScrolledBack(), 24);
  Press(kKeyEnd);
  EXPECT_EQ(rx.ScrolledBack(), 0);

  keyboard.Pointer(PointerEvent::Kind::kWheel, 100, 100, 2);
  terminal->RunPass();
  EXPECT_EQ(rx.ScrolledBack(), 6) << "three rows a notch";
  keyboard.Pointer(PointerEvent::Kind::kWheel, 100, 100, -1);
  keyboard.Pointer(PointerEvent::Kind::kWheel, 100, 450, 1);  // over the panel
  // Two pointer events are waiting, so two passes are run. The notch down takes 6 rows to 3, and
  // the one over the panel changes nothing.
  terminal->RunPass();
  terminal->RunPass();
  EXPECT_EQ(rx.ScrolledBack(), 3);

  // Window row 1 now shows line 74 (76 rows up to the live view's top, less 3).
  keyboard.Pointer(PointerEvent::Kind::kPress, 0, 0);
  keyboard.Pointer(PointerEvent::Kind::kDrag, 8 * 5, 16 + 4);
  keyboard.Pointer(PointerEvent::Kind::kRelease, 8 * 4, 16 + 4);
  for (int i = 0; i < 3; ++i) terminal->RunPass();
  EXPECT_TRUE(clipboard.texts.empty()) << "nothing is copied before Ctrl-C";
  Type("\x03");
  ASSERT_EQ(clipboard.texts.size(), 1u);
  EXPECT_EQ(clipboard.texts[0], "line 74\nline 7");
  EXPECT_TRUE(DrainTxQueue().empty()) << "Ctrl-C is not sent";
  // In the file-name entry too, and the name is left alone.
  Press(kKeyF9);
  // The selection outlives the first copy, so a second Ctrl-C copies again.
  Type("a\x03");
  EXPECT_EQ(clipboard.texts.size(), 2u);
  EXPECT_EQ(keys().SendFileName(), "a");
}

TEST_F(KeyboardTest, StationListTakesTheKeysWhileItHasTheFocus) {
  ListBand band;
  terminal->SetBand(&band);
  Press(kKeyDown);
  EXPECT_EQ(RxFreq(), 700.0) << "without the focus, Down steps to the next station";
  Press(kKeyAltB);
  EXPECT_TRUE(band.focus);
  EXPECT_TRUE(keys().list_focus());
  Press(kKeyDown);
  Press(kKeyDown);
  Press(kKeyPgUp);
  // Two steps down and a page of ten up leave the fake's cursor at -8; it only sums the moves and
  // has no limits.
  EXPECT_EQ(band.cursor, 2 - 10);
  EXPECT_EQ(RxFreq(), 700.0) << "moving the cursor does not tune";
  Type("\r");
  EXPECT_EQ(RxFreq(), 1500.0) << "Enter tunes as a click does";
  EXPECT_TRUE(terminal->receiver().DcdOn());
  EXPECT_TRUE(DrainTxQueue().empty()) << "Enter is not sent";
  const TextHistory& kept = terminal->rx_text().history();
  EXPECT_EQ(kept.Row(kept.last() - 1), "[1500.0 Hz]");
  // Esc hands the focus back, after which Up steps between stations again instead of moving the
  // cursor.
  Type("\x1b");
  EXPECT_FALSE(band.focus);
  EXPECT_FALSE(tx().TxOn());
  Press(kKeyUp);
  EXPECT_EQ(RxFreq(), 1850.0);

  // The wheel over the list scrolls it; a drag over its lines is what Ctrl-C copies.
  keyboard.Pointer(PointerEvent::Kind::kWheel, 700, 300, -1);
  // A press alone is enough here, because ListBand accepts any selection begun at x = 640 or
  // beyond and returns a fixed text.
  keyboard.Pointer(PointerEvent::Kind::kPress, 700, 300);
  terminal->RunPass();
  terminal->RunPass();
  EXPECT_EQ(band.scrolled, -3);
  Type("\x03");
  ASSERT_EQ(clipboard.texts.size(), 1u);
  EXPECT_EQ(clipboard.texts[0], "1500.0 cq cq de PA3XYZ");
  // The band is a local and is destroyed before the fixture's terminal, so it is detached first to
  // leave no dangling pointer.
  terminal->SetBand(nullptr);
}

}  // namespace
}  // namespace kavel
