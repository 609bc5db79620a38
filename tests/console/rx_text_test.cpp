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

class RxTextTest : public ::testing::Test, public testing::TerminalFixture {
 protected:
  RxTextTest() {
    BuildOnGrid();
    terminal->receiver().state_for_test().DcdOn = true;
    terminal->transmitter().state_for_test().CrOnly = true;
  }
  ~RxTextTest() override { terminal.reset(); }

  // A new terminal whose text window is the grid.
  void BuildOnGrid() {
    PlatformServices on_grid = services();
    on_grid.text = &grid;
    terminal.reset();
    terminal = std::make_unique<Terminal>(on_grid, Settings{}, &stop);
    terminal->LoadAlphabet("alphabet.dat");
  }
  RxText& rx_text() { return terminal->rx_text(); }
  void SetLog(bool on) { rx_text().SetLog(on); }
  bool LogOn() { return rx_text().LogOn(); }
  void CloseLogAtShutdown() { rx_text().CloseLogAtShutdown(); }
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
      for (int i = 0; i < 7; ++i) rx.DecodeBit(((static_cast<uint8_t>(ch) >> i) & 1) == 0);
      rx.DecodeBit(false);  // stop
    }
  }
  std::string& Log() { return files.contents[kLogFileName]; }
  // The I/O code of the fatal error that f raises, or 0; its reason in fatal_reason.
  template <typename F>
  int FatalCode(F f) {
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
  terminal->receiver().state_for_test().DcdOn = false;
  DecodeAscii("AB\r\n");
  EXPECT_EQ(grid.Row(1), "");
  EXPECT_EQ(grid.CursorColumn(), 1);
  EXPECT_EQ(Log(), "");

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
      {true, "AB\nCD", "ABCD", "", 1, 5},    {true, "AB\r\n\r\nCD", "AB", "", 3, 3},
      {false, "AB\r\nCD", "AB", "CD", 2, 3}, {false, "ABC\rX", "XBC", "", 1, 2},
      {false, "AB\nCD", "AB", "  CD", 2, 5},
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

  // A line feed alone (CR LF mode) on the last row scrolls and keeps the column.
  CrOnly() = false;
  Receive("\n");
  EXPECT_EQ(grid.scrolls, 3);
  EXPECT_EQ(grid.CursorColumn(), 2);
  EXPECT_FALSE(grid.misuse) << "the window never scrolls by itself";
}

TEST_F(RxTextTest, BackspaceBlanksAndNeverLeavesTheRow) {
  Receive("AB\b");
  EXPECT_EQ(grid.Row(1), "A");
  EXPECT_EQ(grid.CursorColumn(), 2);
  Receive("\b");
  EXPECT_EQ(grid.Row(1), "");
  EXPECT_EQ(grid.CursorColumn(), 1);
  Receive("X\rY\b\b");  // the second backspace is in column 1
  EXPECT_EQ(grid.Row(1), "X");
  EXPECT_EQ(grid.Row(2), "");
  EXPECT_EQ(grid.CursorRow(), 2);
  EXPECT_EQ(grid.CursorColumn(), 1);
}

TEST_F(RxTextTest, ShowsPrintablesDelAndTheUnreadableMarkOnly) {
  for (int c = 0; c < 256; ++c) {
    if (c == 8 || c == 10 || c == 13) continue;
    SCOPED_TRACE(c);
    grid.Clear();
    ShowRxChar(static_cast<uint8_t>(c));
    const bool shown = (c >= 32 && c <= 127) || c == 240;
    EXPECT_EQ(grid.CursorColumn(), shown ? 2 : 1);
    if (shown) {
      EXPECT_EQ(grid.Cell(1, 1), c);
    }
    EXPECT_FALSE(grid.misuse);
  }
}

TEST_F(RxTextTest, SetLogRedrawsItsLabelOnEveryCall) {
  graphics.log.clear();
  SetLog(false);
  SetLog(true);
  SetLog(false);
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

}  // namespace
}  // namespace kavel
