// Received text: the squelch, the log file and its failures, and how characters,
// line ends, backspace and scrolling land in the text window.
#include "console/rx_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "terminal/terminal.h"
#include "platform/fatal_io_error.h"
#include "tests/console/text_grid.h"
#include "tests/fakes/fakes.h"

namespace kavel {
namespace {

// Feeds received characters to RxText and checks where they land in a text grid held in memory and
// in a fake log file. Most tests use ShowRxChar, which applies the squelch condition itself;
// DecodeAscii goes through the receiver's own decoder instead. The grid's misuse flag catches
// output that would make a real window wrap or scroll by itself. File errors are set by name in
// the fake files, and FatalCode turns a FatalIoError into a number that can be compared.
class RxTextTest : public ::testing::Test, public testing::TerminalFixture {
 protected:
  RxTextTest() {
    BuildOnGrid();
    // These settings belong to the terminal just built. A test that calls BuildOnGrid again loses
    // them and must set DcdOn itself before it receives anything.
    terminal->receiver().state_for_test().DcdOn = true;
    terminal->transmitter().state_for_test().CrOnly = true;
  }
  // The terminal belongs to the base class and holds a pointer to the grid, a member of this
  // class. Members here are destroyed before the base, so the terminal has to go first.
  ~RxTextTest() override { terminal.reset(); }

  // A new terminal whose text window is the grid.
  void BuildOnGrid() {
    PlatformServices on_grid = services();
    on_grid.text = &grid;
    // The old terminal is destroyed before the new one is built. Assignment alone would build the
    // new one first, and for a moment two terminals would share the same services.
    terminal.reset();
    terminal = std::make_unique<Terminal>(on_grid, Settings{}, &stop);
    terminal->LoadAlphabet("alphabet.dat");
  }
  RxText& rx_text() { return terminal->rx_text(); }
  void SetLog(bool on) { rx_text().SetLog(on); }
  bool LogOn() { return rx_text().LogOn(); }
  void CloseLogAtShutdown() { rx_text().CloseLogAtShutdown(); }
  // Returns a reference so that a test can switch modes. ShowRxChar reads it for each character,
  // so a change takes effect with the next one.
  bool& CrOnly() { return terminal->transmitter().state_for_test().CrOnly; }
  // A received character as it comes through the receiver's squelch.
  void ShowRxChar(uint8_t c) {
    const ReceiverState& r = terminal->receiver().state();
    if (r.DcdOn || r.RxSquelchBypass) rx_text().ShowRxChar(c, terminal->transmitter().CrOnly());
  }
  void Receive(std::string_view text) {
    for (char c : text) ShowRxChar(static_cast<uint8_t>(c));
  }
  // Text decoded by the receiver itself, as ASCII-framed bits (1 steady, 0 a reversal).
  void DecodeAscii(std::string_view text) {
    Receiver& rx = terminal->receiver();
    rx.SetAlphabet(amAscii);
    for (char ch : text) {
      rx.DecodeBit(true);  // start
      // The lowest bit goes first, and a 1 in the character is passed as false. For "A", 65, the
      // seven calls are false, true five times, then false.
      for (int i = 0; i < 7; ++i) rx.DecodeBit(((static_cast<uint8_t>(ch) >> i) & 1) == 0);
      rx.DecodeBit(false);  // stop
    }
  }
  // Indexing creates an empty entry when the file is missing, so an empty result does not prove
  // that the file exists. Tests that care use count or erase.
  std::string& Log() { return files.contents[kLogFileName]; }
  // The I/O code of the fatal error that f raises, or 0; its reason in fatal_reason.
  template <typename F>
  int FatalCode(F f) {
    // Cleared first so that a reason left by an earlier call cannot satisfy a later check.
    // Exceptions of other types pass through and fail the test.
    fatal_reason.clear();
    try {
      f();
    } catch (const FatalIoError& e) {
      fatal_reason = e.reason;
      return e.code;
    }
    return 0;
  }
  std::string fatal_reason;
  bool Drew(const std::string& line) const {
    for (const std::string& l : graphics.log) {
      if (l == line) return true;
    }
    return false;
  }

  testing::TextGrid grid;
};

TEST_F(RxTextTest, SquelchDropsEverythingWhileCarrierDetectIsOff) {
  SetLog(true);
  // The log is already on, so its staying empty shows that the squelch comes before the log as
  // well as the window.
  terminal->receiver().state_for_test().DcdOn = false;
  DecodeAscii("AB\r\n");
  EXPECT_EQ(grid.Row(1), "");
  EXPECT_EQ(grid.CursorColumn(), 1);
  EXPECT_EQ(Log(), "");

  // DcdOn is still false here, so the bypass alone lets the text through.
  terminal->receiver().SetSquelchBypass(true);
  DecodeAscii("CD");
  EXPECT_EQ(grid.Row(1), "CD");
  EXPECT_EQ(Log(), "CD");
  // A new terminal starts with the squelch in force.
  BuildOnGrid();
  EXPECT_FALSE(terminal->receiver().state().RxSquelchBypass);
}

TEST_F(RxTextTest, LogTakesEveryByteThatPassesTheSquelchAsReceived) {
  files.contents[kLogFileName] = "old\r\n";
  SetLog(true);
  // Built from a list because a string literal would end at the zero. Codes such as 7 and 200
  // never show in the window, yet they must reach the log.
  const std::string received = {'A', 0, 7, 9, '\r', 'B', '\n', char(240), char(200), 8, 'C'};
  Receive(received);
  EXPECT_EQ(Log(), "old\r\n" + received);
  SetLog(false);
  EXPECT_EQ(files.open_files, 0);
  SetLog(true);
  Receive("D");
  SetLog(false);
  EXPECT_EQ(Log(), "old\r\n" + received + "D") << "each switch-on appends";
}

TEST_F(RxTextTest, LineEndModes) {
  struct Case {
    bool cr_only;
    const char* received;
    const char* row1;
    const char* row2;
    int row;
    int column;
  };
  constexpr Case kCases[] = {
      {true, "AB\r\nCD", "AB", "CD", 2, 3},  {true, "AB\rCD", "AB", "CD", 2, 3},
      {true, "AB\r\n\r\nCD", "AB", "", 3, 3},
      {false, "AB\r\nCD", "AB", "CD", 2, 3}, {false, "ABC\rX", "XBC", "", 1, 2},
      // A lone LF (Unix line ends) starts a new line in either mode; an LF after
      // an LF is an empty line, an LF after a CR in CR-only mode is that CR's pair.
      {true, "AB\nCD", "AB", "CD", 2, 3},     {false, "AB\nCD", "AB", "CD", 2, 3},
      {true, "AB\n\nCD", "AB", "", 3, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << (c.cr_only ? "CR only: " : "CR LF: ") << c.received);
    grid.Clear();
    CrOnly() = c.cr_only;
    Receive(c.received);
    EXPECT_EQ(grid.Row(1), c.row1);
    EXPECT_EQ(grid.Row(2), c.row2);
    EXPECT_EQ(grid.CursorRow(), c.row);
    EXPECT_EQ(grid.CursorColumn(), c.column);
    EXPECT_FALSE(grid.misuse);
  }
}

TEST_F(RxTextTest, RowHoldsSeventyNineCharactersInBothModes) {
  for (bool cr_only : {true, false}) {
    SCOPED_TRACE(cr_only);
    grid.Clear();
    CrOnly() = cr_only;
    // Writing 79 characters leaves the cursor in column 80 with nothing written there. The next
    // character first starts a new row and then lands in column 1.
    Receive(std::string(79, 'x'));
    EXPECT_EQ(grid.CursorColumn(), 80);
    EXPECT_EQ(grid.CursorRow(), 1);
    Receive("y");
    EXPECT_EQ(grid.Row(1), std::string(79, 'x'));
    EXPECT_EQ(grid.Row(2), "y");
    EXPECT_EQ(grid.CursorColumn(), 2);
    EXPECT_FALSE(grid.misuse) << "column 80 is never written";
  }
}

TEST_F(RxTextTest, NewLineOnTheLastRowScrollsTheWindow) {
  for (char r = 'a'; r < 'a' + 25; ++r) {
    Receive(std::string(3, r));
    if (r != 'a' + 24) Receive("\r");
  }
  ASSERT_EQ(grid.CursorRow(), 25);
  ASSERT_EQ(grid.Row(1), "aaa");
  Receive("\r");
  EXPECT_EQ(grid.scrolls, 1);
  EXPECT_EQ(grid.Row(1), "bbb");
  EXPECT_EQ(grid.Row(24), "yyy");
  EXPECT_EQ(grid.Row(25), "");
  EXPECT_EQ(grid.CursorRow(), 25);
  EXPECT_EQ(grid.CursorColumn(), 1);

  // Wrapping at column 80 on the last row scrolls too.
  Receive(std::string(80, 'z'));
  EXPECT_EQ(grid.scrolls, 2);
  EXPECT_EQ(grid.Row(24), std::string(79, 'z'));
  EXPECT_EQ(grid.Row(25), "z");

  // A line feed alone (CR LF mode) on the last row scrolls to a new line.
  CrOnly() = false;
  Receive("\n");
  EXPECT_EQ(grid.scrolls, 3);
  EXPECT_EQ(grid.CursorColumn(), 1);
  EXPECT_FALSE(grid.misuse) << "the window never scrolls by itself";
}

TEST_F(RxTextTest, BackspaceBlanksAndNeverLeavesTheRow) {
  // Row cuts trailing blanks, so "A" shows that the B was blanked and not merely stepped over.
  Receive("AB\b");
  EXPECT_EQ(grid.Row(1), "A");
  EXPECT_EQ(grid.CursorColumn(), 2);
  Receive("\b");
  EXPECT_EQ(grid.Row(1), "");
  EXPECT_EQ(grid.CursorColumn(), 1);
  // The first backspace removes Y. The second finds column 1 and must neither climb to row 1 nor
  // touch the X there.
  Receive("X\rY\b\b");  // the second backspace is in column 1
  EXPECT_EQ(grid.Row(1), "X");
  EXPECT_EQ(grid.Row(2), "");
  EXPECT_EQ(grid.CursorRow(), 2);
  EXPECT_EQ(grid.CursorColumn(), 1);
}

TEST_F(RxTextTest, ShowsPrintablesDelAndTheUnreadableMarkOnly) {
  for (int c = 0; c < 256; ++c) {
    // Backspace, LF and CR move the cursor by rules of their own, so the column check below does
    // not fit them.
    if (c == 8 || c == 10 || c == 13) continue;
    SCOPED_TRACE(c);
    grid.Clear();
    ShowRxChar(static_cast<uint8_t>(c));
    const bool shown = (c >= 32 && c <= 127) || c == 240;
    EXPECT_EQ(grid.CursorColumn(), shown ? 2 : 1);
    if (shown) {
      EXPECT_EQ(grid.Cell(1, 1), c);
    }
    // The grid marks other codes below 32 as misuse, so this shows they are dropped before they
    // reach the window.
    EXPECT_FALSE(grid.misuse);
  }
}

TEST_F(RxTextTest, SetLogRedrawsItsLabelOnEveryCall) {
  graphics.log.clear();
  SetLog(false);
  SetLog(true);
  SetLog(false);
  // The first call changes nothing and still erases and draws. Each erasing uses the text of the
  // value held before the call.
  const std::vector<std::string> expected = {
      "colour 1", "text 390,30 F8: LOG OFF", "colour 15", "text 390,30 F8: LOG OFF",
      "colour 1", "text 390,30 F8: LOG OFF", "colour 15", "text 390,30 F8: LOG ON",
      "colour 1", "text 390,30 F8: LOG ON",  "colour 15", "text 390,30 F8: LOG OFF",
  };
  EXPECT_EQ(graphics.log, expected);
  EXPECT_EQ(files.contents.count(kLogFileName), 1u) << "created when missing";
}

TEST_F(RxTextTest, OpeningFailuresAreFatalAndNeverEmptyAnExistingLog) {
  struct Case {
    const char* name;
    bool exists;
    int append_error;
    int create_error;
    int fatal;
  };
  // A missing file leads on to creating one. In the cases with an existing file creating would
  // succeed, so only the unchanged text shows that it was not tried after a failed append.
  constexpr Case kCases[] = {
      {"missing, created", false, 0, 0, 0},
      {"missing, cannot create", false, 0, ENOSPC, ENOSPC},
      {"existing, no permission", true, EACCES, 0, EACCES},
      {"existing, I/O error", true, EIO, 0, EIO},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    BuildOnGrid();
    files.contents.erase(kLogFileName);
    if (c.exists) Log() = "earlier QSO";
    // The fake files outlast each terminal, so errors set for one case would otherwise carry over
    // into the next.
    files.errors[kLogFileName] = {};
    files.errors[kLogFileName].open_append = c.append_error;
    files.errors[kLogFileName].create = c.create_error;
    EXPECT_EQ(FatalCode([this] { SetLog(true); }), c.fatal);
    EXPECT_EQ(LogOn(), c.fatal == 0);
    if (c.fatal != 0) {
      EXPECT_NE(fatal_reason.find(std::string(kLogFileName) + ": " + std::strerror(c.fatal)),
                std::string::npos)
          << "one line for standard error saying why: " << fatal_reason;
      EXPECT_EQ(fatal_reason.find('\n'), std::string::npos) << fatal_reason;
    }
    if (c.exists) {
      EXPECT_EQ(files.contents[kLogFileName], "earlier QSO");
    }
  }
}

TEST_F(RxTextTest, FailedCloseIsFatal) {
  SetLog(true);
  // The error stays set, so it also hits the second close. Each time the log must end up off and
  // the file closed, even though the error is raised.
  files.errors[kLogFileName].close = EIO;
  EXPECT_EQ(FatalCode([this] { SetLog(false); }), EIO);
  EXPECT_FALSE(LogOn());

  SetLog(true);
  EXPECT_EQ(FatalCode([this] { CloseLogAtShutdown(); }), EIO);
  EXPECT_FALSE(LogOn());
  EXPECT_EQ(files.open_files, 0);
}

TEST_F(RxTextTest, ShutdownClosesAnOpenLogOnly) {
  files.contents[kLogFileName] = "x";
  // With the log off, shutdown must not open the file, and this error would make any such attempt
  // show up as fatal.
  files.errors[kLogFileName].open_append = EACCES;  // no file operation may happen
  EXPECT_EQ(FatalCode([this] { CloseLogAtShutdown(); }), 0);
  files.errors[kLogFileName] = {};
  SetLog(true);
  EXPECT_EQ(files.open_files, 1);
  CloseLogAtShutdown();
  EXPECT_EQ(files.open_files, 0);
  EXPECT_FALSE(LogOn());
}

TEST_F(RxTextTest, FailedWriteSwitchesLoggingOffSaysSoOnceAndReceptionGoesOn) {
  SetLog(true);
  Receive("A");
  files.errors[kLogFileName].write = ENOSPC;
  files.errors[kLogFileName].close = ENOSPC;  // a full disk may fail the closing sync too
  graphics.log.clear();
  const int fatal = FatalCode([this] { Receive("BC"); });
  Receive("D\rE");
  EXPECT_EQ(fatal, 0);
  EXPECT_FALSE(LogOn());
  EXPECT_EQ(Log(), "A") << "what was logged before is kept";
  EXPECT_EQ(diagnostics.Lines(),
            std::vector<std::string>{"KAVEL.LOG stopped: No space left on device; logging is "
                                     "off, the text logged before is kept"});
  EXPECT_EQ(grid.Row(1), "A");
  EXPECT_EQ(grid.Row(2), "*** KAVEL.LOG stopped: No space left on device (earlier text kept) ***")
      << "a line of its own in the window";
  EXPECT_EQ(grid.Row(3), "BCD") << "the characters are still shown";
  EXPECT_EQ(grid.Row(4), "E");
  EXPECT_FALSE(grid.misuse);
  EXPECT_TRUE(Drew("text 390,30 F8: LOG OFF"));
  EXPECT_EQ(graphics.log.back(), "text 390,30 F8: LOG OFF");
  EXPECT_EQ(files.open_files, 0);
}

TEST_F(RxTextTest, LogStoppedNoticeFitsOneRowWhereverTheCursorIs) {
  struct Case {
    const char* what;
    int error;
    int row;
    int column;
  };
  const Case kCases[] = {
      {"at the start of a row", EDQUOT, 1, 1},
      {"in the last column of the last row", ENOSPC, 25, 80},
      {"a long reason", ESHUTDOWN, 10, 40},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    BuildOnGrid();
    terminal->receiver().state_for_test().DcdOn = true;
    grid.Clear();
    files.errors[kLogFileName] = {};
    SetLog(true);
    grid.MoveTo(c.row, c.column);
    files.errors[kLogFileName].write = c.error;
    const size_t before = diagnostics.Lines().size();
    ShowRxChar('x');
    const std::vector<std::string> said = diagnostics.Lines();
    ASSERT_EQ(said.size(), before + 1) << "said once";
    EXPECT_EQ(said.back().find('\n'), std::string::npos) << said.back();
    const int notice_row = c.row == 25 ? 24 : (c.column == 1 ? c.row : c.row + 1);
    const std::string notice = grid.Row(notice_row);
    EXPECT_EQ(notice.rfind("*** KAVEL.LOG stopped: ", 0), 0u) << notice;
    ASSERT_GE(notice.size(), 3u);
    EXPECT_LE(notice.size(), 79u);
    EXPECT_EQ(notice.substr(notice.size() - 3), "***") << notice;
    EXPECT_EQ(grid.Row(notice_row + 1), "x");
    EXPECT_FALSE(grid.misuse) << "no column 80, no row below 25";
  }
}

// What the modem says from its own thread (a soundcard lost) shows on the terminal's
// next pass, each line on a row of its own, once, and stays out of the log.
TEST_F(RxTextTest, NoticesFromOutsideShowOnceOnRowsOfTheirOwnAndAreNotLogged) {
  OperatorNotices notices;
  terminal->SetNotices(&notices);
  SetLog(true);
  Receive("AB");
  ::testing::internal::CaptureStderr();
  notices.Say("the soundcard went away");
  notices.Say(std::string(100, 'x'));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "kavel: the soundcard went away\nkavel: " + std::string(100, 'x') + "\n");
  terminal->RunPass();
  terminal->RunPass();
  Receive("C");
  EXPECT_EQ(grid.Row(1), "AB");
  EXPECT_EQ(grid.Row(2), "*** the soundcard went away ***");
  EXPECT_EQ(grid.Row(3), "*** " + std::string(71, 'x') + " ***");
  EXPECT_EQ(grid.Row(4), "C");
  EXPECT_EQ(Log(), "ABC");
  EXPECT_FALSE(grid.misuse);
}

// The scrolled view from rows kept: 10 000 of them, the oldest dropped, the view
// stopping at both ends, and the mark in the top right corner only while scrolled.
TEST_F(RxTextTest, ScrollsBackOverTheLastTenThousandRows) {
  for (int n = 1; n <= 12000; ++n) Receive("line " + std::to_string(n) + "\r");
  ASSERT_EQ(grid.Row(24), "line 12000");
  auto mark_drawn = [&] {
    for (int y = 0; y < 16; ++y)
      for (int x = 632; x < 640; ++x)
        if (screen->PixelAt(x, y) != 0) return true;
    return false;
  };
  EXPECT_FALSE(mark_drawn());

  rx_text().ScrollBack(1 << 20);  // far past the oldest row: stops there
  EXPECT_EQ(rx_text().history().last() - rx_text().history().first() + 1, 10000);
  // 12 001 rows were written (the cursor's empty one last); the oldest 2001 are gone.
  EXPECT_EQ(grid.Row(1), "line 2002");
  EXPECT_EQ(grid.Row(25), "line 2026");
  EXPECT_EQ(rx_text().ScrolledBack(), 10000 - 25);
  EXPECT_TRUE(mark_drawn());

  rx_text().ScrollBack(-(10000 - 25 - 1));
  EXPECT_EQ(grid.Row(1), "line 11976");
  EXPECT_EQ(grid.Row(25), "line 12000");
  rx_text().ScrollBack(-5);  // past the live view: stops there
  EXPECT_EQ(rx_text().ScrolledBack(), 0);
  EXPECT_EQ(grid.Row(24), "line 12000");
  EXPECT_EQ(grid.Row(25), "");
  EXPECT_FALSE(mark_drawn()) << "the mark goes with the live view";
  EXPECT_FALSE(grid.misuse);
}

// The live view comes back pixel for pixel, by End or by new text, whatever the
// rows held: backspaces, a CR-only overwrite, the 79-column wrap. The log takes
// only what was received.
TEST_F(RxTextTest, LiveViewComesBackByteExact) {
  Framebuffer scrolled;
  Framebuffer reference;
  Panel scrolled_panel(&scrolled);
  Panel reference_panel(&reference);
  testing::FakeFileSystem reference_files;
  RxText a(&scrolled, &files, &scrolled_panel, &scrolled);
  RxText b(&reference, &reference_files, &reference_panel, &reference);
  a.SetLog(true);
  std::string text;
  for (int n = 0; n < 40; ++n) {
    text += "row " + std::to_string(n) + " abc\b\bxy" + std::string(static_cast<size_t>(n * 3), '#');
    text += n % 7 == 3 ? "\rOVER\r\n" : "\n";
  }
  auto receive = [](RxText& r, std::string_view t) {
    for (char c : t) r.ShowRxChar(static_cast<uint8_t>(c), false);
  };
  receive(a, text);
  receive(b, text);
  auto same = [&] {
    for (int y = 0; y < kScreenHeight; ++y)
      for (int x = 0; x < kScreenWidth; ++x)
        if (scrolled.PixelAt(x, y) != reference.PixelAt(x, y)) return false;
    return true;
  };
  ASSERT_TRUE(same());
  a.ScrollBack(10);
  EXPECT_FALSE(same());
  a.ReturnToLive();
  EXPECT_TRUE(same()) << "End";
  a.ScrollBack(3);
  receive(a, "Z");
  receive(b, "Z");
  EXPECT_TRUE(same()) << "new text";
  EXPECT_EQ(scrolled.CursorRow(), reference.CursorRow());
  EXPECT_EQ(scrolled.CursorColumn(), reference.CursorColumn());
  a.SetLog(false);
  EXPECT_EQ(Log(), text + "Z");
}

// Selecting in the scrolled view: the rows as kept, trailing blanks cut, LF between;
// the word under a pixel read from the view as it stands.
TEST_F(RxTextTest, SelectionAndWordAtInTheScrolledView) {
  for (int n = 1; n <= 60; ++n) Receive("cq de PA" + std::to_string(n) + "XYZ k\r");
  rx_text().ScrollBack(31);  // window row 1 shows received line 6
  ASSERT_EQ(grid.Row(1), "cq de PA6XYZ k");
  EXPECT_EQ(rx_text().WordAt(6 * 8 + 3, 5), "PA6XYZ");
  EXPECT_EQ(rx_text().WordAt(2 * 8, 16 + 2), "") << "a blank";
  EXPECT_EQ(rx_text().WordAt(700, 5), "") << "off the window";

  rx_text().SelectFrom(6 * 8, 0);       // "PA6XYZ k" from its P
  rx_text().SelectTo(4 * 8, 2 * 16 + 8);  // to row 3's "de"
  EXPECT_EQ(rx_text().SelectedText(), "PA6XYZ k\ncq de PA7XYZ k\ncq de");
  // Dragged backwards, the same stretch.
  rx_text().SelectFrom(4 * 8, 2 * 16 + 8);
  rx_text().SelectTo(6 * 8, 0);
  EXPECT_EQ(rx_text().SelectedText(), "PA6XYZ k\ncq de PA7XYZ k\ncq de");
  // The selection holds its text as the view moves; a press alone selects nothing.
  rx_text().ReturnToLive();
  EXPECT_EQ(rx_text().SelectedText(), "PA6XYZ k\ncq de PA7XYZ k\ncq de");
  rx_text().SelectFrom(0, 0);
  EXPECT_FALSE(rx_text().HasSelection());
  EXPECT_FALSE(grid.misuse);
}

// A station tuned to is noted on a row of its own, in the window but not the log.
TEST_F(RxTextTest, NoteStandsOnARowOfItsOwnAndIsNotLogged) {
  SetLog(true);
  Receive("abc");
  rx_text().ShowNote("[1003.0 Hz]");
  Receive("def");
  EXPECT_EQ(grid.Row(1), "abc");
  EXPECT_EQ(grid.Row(2), "[1003.0 Hz]");
  EXPECT_EQ(grid.Row(3), "def");
  rx_text().ShowNote("[700.0 Hz]");
  rx_text().ShowNote("[1500.0 Hz]");
  EXPECT_EQ(grid.Row(4), "[700.0 Hz]");
  EXPECT_EQ(grid.Row(5), "[1500.0 Hz]") << "no empty row between notes";
  EXPECT_EQ(Log(), "abcdef");
}

}  // namespace
}  // namespace kavel
