// The operating position's parts: callsign shapes, the macro file's rules and tags,
// the ADIF record's fields and lengths, the panel's station line, and the keys and
// clicks of the position itself in front of a terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "operating/adif.h"
#include "operating/callsign.h"
#include "operating/macros.h"
#include "operating/operating_position.h"
#include "platform/fonts.h"
#include "platform/key_codes.h"
#include "platform/posix/posix_files.h"
#include "platform/utc_clock.h"
#include "tests/fakes/fakes.h"
#include "tests/operating/operating_fixture.h"

namespace kavel::operating {
namespace {

using testing::FakeKeyboard;
using testing::FakeUtcClock;
using testing::ReadText;
using testing::ScratchDirectory;

TEST(CallsignTest, CallsignsAndOrdinaryWordsAreToldApart) {
  struct Case {
    const char* word;
    bool callsign;
  };
  constexpr Case kCases[] = {
      {"PA3XYZ", true},  {"pa3xyz", true},   {"DL1ABC/P", true}, {"VK2/G3ABC", true},
      {"G4ABC/MM", true}, {"3DA0XX", true},  {"E71A", true},     {"W1AW", true},
      {"2E0ABC", true},  {"K1A", true},      {"599", false},     {"73", false},
      {"CQ", false},     {"de", false},      {"IC7300", false},  {"MP3", false},
      {"Hans", false},   {"599/579", false}, {"PA3XYZ/", false}, {"", false},
      {"JO22ab", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(LooksLikeCallsign(c.word), c.callsign);
  }
  EXPECT_TRUE(LooksLikeLocator("JO22ab"));
  EXPECT_TRUE(LooksLikeLocator("io91"));
  EXPECT_FALSE(LooksLikeLocator("Bonn"));
}

TEST(MacroFileTest, BadFilesAreRefusedInOneLineSayingWhere) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case kCases[] = {
      {"[Shift-F1] Hi\nhello {CAL}\n", "line 2: unknown tag {CAL}"},
      {"hello\n", "line 1: text before the first [Shift-F<n>] header"},
      {"[Shift-F11] x\n", "line 1: a header is [Shift-F1] .. [Shift-F10]"},
      {"[Shift-F2] a\n[Shift-F2] b\n", "line 2: Shift-F2 twice"},
      {"[Shift-F1] far too long a name\n", "line 1: a name longer than 10 characters"},
      {"[Shift-F1] x\n{CALL\n", "line 2: a { without its }"},
      {"[Shift-F1] x\ncaf\xc3\xa9\n", "line 2: only ASCII text can be sent"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    MacroSet set = DefaultMacros();
    std::string error;
    EXPECT_FALSE(ParseMacros(c.text, &set, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(set[0].name, "Answer") << "a refused file changes nothing";
  }
  std::string error;
  MacroSet set;
  EXPECT_FALSE(ParseMacros(std::string(kMaxMacroFileBytes + 1, 'x'), &set, &error));
  EXPECT_EQ(error, "is larger than 16 KiB");
}

TEST(MacroFileTest, TextLinesAreTypedWithEnterBetweenThemAndTagsFilledIn) {
  MacroSet set;
  std::string error;
  ASSERT_TRUE(ParseMacros("# mine\r\n[Shift-F3]  Over \r\n{CALL} de {MYCALL}\r\nbtu {NAME} kn\r\n"
                          "{LOG}{RX}\r\n\r\n[Shift-F10] ID\nde {MYCALL}{CWID}\n",
                          &set, &error))
      << error;
  EXPECT_EQ(set[2].name, "Over");
  EXPECT_EQ(set[0].name, "") << "a file gives the whole set";
  MacroValues values;
  values.call = "DL1ABC";
  values.my_call = "G4ABC";
  values.name = "Hans";
  const Expansion over = Expand(set[2], values);
  EXPECT_TRUE(over.log);
  std::string typed;
  for (const MacroStep& step : over.steps) {
    if (step.kind == MacroStep::Kind::kKey) typed.push_back(static_cast<char>(step.code));
  }
  EXPECT_EQ(typed, "DL1ABC de G4ABC\rbtu Hans kn\r");
  EXPECT_EQ(over.steps.back().kind, MacroStep::Kind::kReceive);
  const Expansion id = Expand(set[9], values);
  EXPECT_FALSE(id.log);
  ASSERT_FALSE(id.steps.empty());
  EXPECT_EQ(id.steps.back().kind, MacroStep::Kind::kExtendedKey);
  EXPECT_EQ(id.steps.back().code, kKeyF6);
}

TEST(AdifTest, LengthsCountBytesOfWhatAdifCanHold) {
  Qso qso;
  qso.Set(Field::kCall, "dl1abc/p", 1767225600 + 3723);
  qso.Set(Field::kName, "J\xf6rg", 0);  // a code page 437 letter ADIF's String cannot hold
  LogContext context{"G4ABC", 7.0405e6};
  const std::string record = AdifRecord(qso, context);
  EXPECT_EQ(record,
            "<QSO_DATE:8>20260101 <TIME_ON:6>010203 <CALL:8>DL1ABC/P <MODE:3>PSK "
            "<SUBMODE:5>PSK31 <FREQ:8>7.040500 <BAND:3>40m <RST_SENT:3>599 <NAME:3>Jrg "
            "<STATION_CALLSIGN:5>G4ABC <EOR>\n");
  EXPECT_EQ(BandOf(144.2e6), "2m");
  EXPECT_EQ(BandOf(11.0e6), "");
}

TEST(AppendWholeTest, AMissingFileIsMadeWithItsHeaderAndRecordsFollowWhole) {
  ScratchDirectory dir("kavel-append");
  PosixFileSystem files;
  std::string error;
  const std::string name = dir / "deep/er/log.adi";
  EXPECT_EQ(files.AppendWhole(name, "one\n", "HEAD\n", &error), 0) << error;
  EXPECT_EQ(files.AppendWhole(name, "two\n", "HEAD\n", &error), 0) << error;
  EXPECT_EQ(ReadText(name), "HEAD\none\ntwo\n");
  EXPECT_NE(files.AppendWhole(dir / "", "x", "", &error), 0) << "a directory is no logbook";
  EXPECT_NE(error.find("directory"), std::string::npos) << error;
}

TEST(UtcClockTest, SecondsBecomeTheCalendarDate) {
  struct Case {
    int64_t seconds;
    const char* date;
    const char* time;
  };
  constexpr Case kCases[] = {
      {0, "1970-01-01", "00:00:00"},          {951782400, "2000-02-29", "00:00:00"},
      {1767225599, "2025-12-31", "23:59:59"}, {4107542400, "2100-03-01", "00:00:00"},
      {-1, "1969-12-31", "23:59:59"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.seconds);
    const UtcTime t = UtcFromUnix(c.seconds);
    EXPECT_EQ(IsoDate(t), c.date);
    EXPECT_EQ(ClockTime(t), c.time);
  }
}

// The text of the panel's 8 x 8 cells from (x, y) on, read back glyph by glyph: any
// pixel not the background's is set; a cell that is no printable glyph reads '?'.
std::string TextOnPanel(const band::RgbImage& image, int x, int y, int columns) {
  const uint32_t background = image.At(0, 0);
  std::string text;
  for (int c = 0; c < columns; ++c) {
    std::array<uint8_t, 8> cell{};
    for (int r = 0; r < 8; ++r)
      for (int b = 0; b < 8; ++b)
        if (image.At(x + 8 * c + b, y + r) != background) cell[r] |= static_cast<uint8_t>(0x80 >> b);
    char found = '?';
    for (int ch = 32; ch < 127; ++ch)
      if (kFont8x8[ch] == cell) found = static_cast<char>(ch);
    text += found;
  }
  return text;
}

TEST(StationLineTest, TheLevelAndTheMetersFiguresAsShown) {
  struct Case {
    std::optional<double> level;
    std::optional<SignalMeasures> measures;
    StationLine line;
  };
  const Case kCases[] = {
      {-6, SignalMeasures{23.4, -28.6}, {"-6 dB", "23 dB", "-29 dB"}},
      {-12.5, SignalMeasures{}, {"-12.5 dB", "--", "--"}},
      {0, SignalMeasures{60, std::nullopt}, {"0 dB", "60 dB", "--"}},
      {std::nullopt, std::nullopt, {"", "", ""}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line.tx_level + "|" + c.line.snr + "|" + c.line.imd);
    EXPECT_EQ(StationLineFor(c.level, c.measures), c.line);
  }
}

// The line is asked for at each frame and drawn again only when it changed; showing
// the rest of the panel anew keeps it.
TEST(StationLineTest, ThePanelShowsTheFiguresAsTheyChange) {
  OperatingPanel panel;
  SignalMeasures measures;
  panel.SetStationLine([&] { return StationLineFor(-6, measures); });
  constexpr int kLineY = kPanelHeight - 12;
  panel.Update();
  EXPECT_EQ(TextOnPanel(panel.image(), 8, kLineY, 46),
            "TX -6 dB              S/N --        IMD --    ");
  EXPECT_FALSE(panel.Update()) << "nothing changed";
  measures = {18.2, -31.0};
  EXPECT_TRUE(panel.Update());
  EXPECT_EQ(TextOnPanel(panel.image(), 8, kLineY, 46),
            "TX -6 dB              S/N 18 dB     IMD -31 dB");
  panel.Show(PanelView{});
  EXPECT_EQ(TextOnPanel(panel.image(), 8, kLineY, 46),
            "TX -6 dB              S/N 18 dB     IMD -31 dB");
}

// The position in front of a terminal over the fakes.
class PositionTest : public ::testing::Test, public testing::TerminalFixture {
 protected:
  void SetUp() override {
    UseCallsign("NOCALL");
    position.SetKeys(&keys);
    position.Attach(terminal.get());
  }
  void TearDown() override { position.Attach(nullptr); }
  // Runs the keys through as the terminal's passes read them.
  void Pass(int passes = 50) {
    for (int i = 0; i < passes; ++i) terminal->keys().HandleKeyboard(&position);
  }

  ScratchDirectory dir{"kavel-position"};
  PosixFileSystem posix;
  FakeUtcClock utc{1767225600};
  RecordedDiagnostics said;
  FakeKeyboard keys;
  OperatingPosition position{&posix, &utc, Places{"", dir / "kavel.adi", ""}, "0.1.0", &said};
};

TEST_F(PositionTest, AFieldIsTypedEndedByEnterOrCancelledByEscAndOtherKeysGoOn) {
  keys.Extended(AltLetterCode('C'));
  keys.Type("pa3 xyz\x08Z\r");
  keys.Extended(AltLetterCode('N'));
  keys.Type("Jan\x1b");
  keys.Type("hi");
  keys.Extended(kKeyF3);  // NET: a key the terminal's own
  const bool net_was = terminal->tuner().NetOn();
  Pass();
  EXPECT_EQ(position.qso().Get(Field::kCall), "PA3XYZ");
  EXPECT_EQ(position.qso().Get(Field::kName), "");
  EXPECT_EQ(terminal->transmitter().TxLine().substr(38), "hi");
  EXPECT_NE(terminal->tuner().NetOn(), net_was);
  ASSERT_TRUE(position.qso().began());
  EXPECT_EQ(*position.qso().began(), 1767225600);
}

TEST_F(PositionTest, NothingIsLoggedWithoutACallAndNoCallIsWarnedOfOnce) {
  keys.Extended(AltLetterCode('L'));
  Pass();
  EXPECT_EQ(position.message(), "No call: nothing logged (Alt-C enters the call)");
  EXPECT_EQ(ReadText(dir / "kavel.adi"), "");
  keys.Type("a");
  keys.Extended(kKeyF5);
  keys.Extended(kKeyF5);
  Pass();
  ASSERT_EQ(said.Lines().size(), 1u);
  EXPECT_NE(said.Lines()[0].find("NOCALL"), std::string::npos);
}

// One pointer path: the position watches every event and passes it on, so a press
// released in place fills a field while a press dragged to another character selects
// in the terminal as ever, and Ctrl-C copies that selection.
TEST_F(PositionTest, AClickFillsAFieldWhileADragSelectsInstead) {
  for (char c : std::string("Hello from DL1ABC/P, name Hans, QTH Bonn\r")) {
    terminal->rx_text().ShowRxChar(static_cast<uint8_t>(c), true);
  }
  using Kind = PointerEvent::Kind;
  FakeKeyboard mouse;
  // Row 1 of 16 pixels; the word's columns of 8 pixels.
  auto click = [&](int x, int y, bool shifted = false, int tremble = 0) {
    mouse.Pointer(Kind::kPress, x, y, 0, shifted);
    if (tremble != 0) mouse.Pointer(Kind::kDrag, x + tremble, y);
    mouse.Pointer(Kind::kRelease, x + tremble, y);
  };
  click(11 * 8 + 1, 5, false, 3);  // a tremble within the character is still a click
  click(27 * 8, 10);
  click(37 * 8, 2, true);
  click(700, 100);       // the band view: the terminal's
  click(100, 480 + 20);  // the panel under the screen: nobody's
  mouse.Pointer(Kind::kPress, 0, 5);  // "Hello" dragged over
  mouse.Pointer(Kind::kDrag, 4 * 8, 5);
  mouse.Pointer(Kind::kRelease, 4 * 8, 5);
  position.SetKeys(&mouse);

  std::vector<PointerEvent> passed;
  for (PointerEvent e; position.ReadPointer(&e);) passed.push_back(e);
  EXPECT_EQ(position.qso().Get(Field::kCall), "DL1ABC/P");
  EXPECT_EQ(position.qso().Get(Field::kName), "Hans") << "the drag is no click";
  EXPECT_EQ(position.qso().Get(Field::kQth), "Bonn");
  ASSERT_EQ(passed.size(), 3u + 2 + 2 + 2 + 3) << "all but the panel's go on";
  EXPECT_EQ(passed[7].x, 700);
  EXPECT_EQ(passed[9].kind, Kind::kPress);

  for (const PointerEvent& e : passed) {
    keyboard.Pointer(e.kind, e.x, e.y, e.rows, e.shifted);
    terminal->RunPass();
  }
  keyboard.Type(kKeyCtrlC);
  terminal->RunPass();
  EXPECT_EQ(clipboard.texts, std::vector<std::string>{"Hello"});
}

// The word taken is the one pressed on in the view the operator saw: text arriving
// before the release brings the live view back, with another word under the pointer.
TEST_F(PositionTest, AClickTakesTheWordPressedOnInAScrolledBackView) {
  auto receive = [&](const std::string& text) {
    for (char c : text) terminal->rx_text().ShowRxChar(static_cast<uint8_t>(c), true);
  };
  for (int n = 1; n <= 40; ++n) receive("de PA" + std::to_string(n) + "XYZ k\r");
  terminal->rx_text().ScrollBack(10);
  const std::string seen = terminal->rx_text().WordAt(3 * 8 + 2, 5);
  ASSERT_EQ(seen.substr(0, 2), "PA");
  using Kind = PointerEvent::Kind;
  FakeKeyboard mouse;
  position.SetKeys(&mouse);
  PointerEvent e;
  mouse.Pointer(Kind::kPress, 3 * 8 + 2, 5);
  ASSERT_TRUE(position.ReadPointer(&e));
  receive("de PA99XYZ k\r");
  ASSERT_NE(terminal->rx_text().WordAt(3 * 8 + 2, 5), seen) << "the view went live";
  mouse.Pointer(Kind::kRelease, 3 * 8 + 2, 5);
  ASSERT_TRUE(position.ReadPointer(&e));
  EXPECT_EQ(position.qso().Get(Field::kCall), seen);
}

}  // namespace
}  // namespace kavel::operating
