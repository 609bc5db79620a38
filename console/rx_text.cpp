// Received text display and log.
//
// The text window is 25 x 80 but a row takes at most 79 received characters: the
// one that would land in column 80 starts the next row, so the window's own
// wrapping and scrolling never come into play. The log gets every character that
// passes the squelch as one raw byte, written through to the operating system at
// once, so that a killed program or a power cut loses nothing already received.
#include "console/rx_text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "alphabet/alphabet.h"
#include "platform/fatal_io_error.h"
#include "platform/regular_file.h"

namespace kavel {

namespace {

constexpr uint8_t kBackspace = 8;
constexpr uint8_t kLf = 10;
constexpr uint8_t kCr = 13;
constexpr uint8_t kSpace = 32;
constexpr uint8_t kLastAscii = 127;  // drawn as its code page 437 glyph
constexpr int kLastColumn = 80;
constexpr int kLastRow = 25;

bool IsShownGlyph(uint8_t c) { return (c >= kSpace && c <= kLastAscii) || c == kUnreadableChar; }

// The window's line saying the log stopped: within a row, whatever the reason's length.
std::string LogStoppedLine(const std::string& reason) {
  const std::string head = std::string("*** ") + kLogFileName + " stopped: ";
  const std::string tail = " (earlier text kept) ***";
  const size_t room = kLastColumn - 1 - head.size() - tail.size();
  return head + reason.substr(0, room) + tail;
}

}  // namespace

// Opens "KAVEL.LOG" for appending, creating it only when it does not exist yet: an
// existing log that cannot be opened is never replaced by an empty one.
void RxText::OpenLog() {
  int result = files_->Open(kLogFileName, OpenMode::kAppend, &LogFile);
  if (result == ENOENT) result = files_->Open(kLogFileName, OpenMode::kCreate, &LogFile);
  if (result != 0) {
    LogFile.reset();
    RaiseIoError(result, OpenFailureReason(kLogFileName, result));
  }
}

// Closes the log; the I/O result of the close (which syncs the file).
int RxText::CloseLog() {
  if (!LogFile) return 0;
  const int result = LogFile->Close();
  LogFile.reset();
  return result;
}

// Switches logging off after a failed write (a full disk, a quota). The file is
// already known to be bad, so a failing close is not made fatal: reception goes on
// either way, and what the log took before stays in it. The operator is told once,
// to the diagnostics and on a line of its own in the text window, as the label alone
// is easily missed.
void RxText::DropLogAfterWriteError(int code) {
  panel_->DrawLogLabel(LogOn_, kColourBackground);
  CloseLog();
  LogOn_ = false;
  panel_->DrawLogLabel(LogOn_, kColourText);
  const std::string reason = std::strerror(code);
  said_->Say(std::string(kLogFileName) + " stopped: " + reason +
             "; logging is off, the text logged before is kept");
  WriteLineOfItsOwn(LogStoppedLine(reason));
}

void RxText::ShowNotice(const std::string& line) {
  const std::string head = "*** ";
  const std::string tail = " ***";
  const size_t room = kLastColumn - 1 - head.size() - tail.size();
  WriteLineOfItsOwn(head + line.substr(0, room) + tail);
}

void RxText::WriteLineOfItsOwn(const std::string& line) {
  if (text_->CursorColumn() != 1) {
    text_->WriteChar(kCr);
    LineFeed();
  }
  for (char c : line) {
    const auto glyph = static_cast<uint8_t>(c);
    if (IsShownGlyph(glyph)) text_->WriteChar(glyph);
  }
  text_->WriteChar(kCr);
  LineFeed();
}

void RxText::ShowRxChar(uint8_t c, bool cr_only) {
  if (LogOn_) {
    if (const int result = LogFile->WriteByte(c); result != 0) DropLogAfterWriteError(result);
  }

  TextWindow* text = text_;
  if (c == kBackspace) {
    text->WriteChar(kBackspace);
    Remember(kSpace);
    text->WriteChar(kSpace);
    text->WriteChar(kBackspace);
  } else if (c == kLf) {
    if (!cr_only) LineFeed();
  } else if (c == kCr) {
    text->WriteChar(kCr);
    if (cr_only) LineFeed();
  } else if (IsShownGlyph(c)) {
    if (text->CursorColumn() == kLastColumn) {
      text->WriteChar(kCr);
      LineFeed();
    }
    Remember(c);
    text->WriteChar(c);
  }
}

// Before the window writes c (or a backspace's blank) at its cursor.
void RxText::Remember(uint8_t c) {
  std::string& row = shown_[static_cast<size_t>(text_->CursorRow() - 1)];
  row.resize(kLastColumn, ' ');
  row[static_cast<size_t>(text_->CursorColumn() - 1)] = static_cast<char>(c);
}

std::string RxText::WordAt(int x, int y) const {
  constexpr int kCellWidth = 8;
  constexpr int kCellHeight = 16;
  if (x < 0 || y < 0 || x >= kLastColumn * kCellWidth || y >= kLastRow * kCellHeight) return "";
  const std::string& row = shown_[static_cast<size_t>(y / kCellHeight)];
  const size_t at = static_cast<size_t>(x / kCellWidth);
  auto in_word = [&](size_t i) { return i < row.size() && row[i] != ' '; };
  if (!in_word(at)) return "";
  size_t first = at;
  while (first > 0 && in_word(first - 1)) --first;
  size_t end = at;
  while (in_word(end)) ++end;
  auto trimmed = [](char c) { return std::strchr(".,;:!?\"'()<>[]{}", c) != nullptr; };
  while (first < end && trimmed(row[first])) ++first;
  while (end > first && trimmed(row[end - 1])) --end;
  return row.substr(first, end - first);
}

void RxText::LineFeed() {
  if (text_->CursorRow() == kLastRow) {
    ScrollText();
  } else {
    text_->WriteChar(kLf);
  }
}

void RxText::ScrollText() {
  text_->ScrollUp();
  std::rotate(shown_.begin(), shown_.begin() + 1, shown_.end());
  shown_.back().clear();
}

void RxText::SetLog(bool on) {
  panel_->DrawLogLabel(LogOn_, kColourBackground);
  if (on) {
    if (!LogFile) OpenLog();
  } else if (LogOn_) {
    if (const int result = CloseLog(); result != 0) {
      LogOn_ = false;
      RaiseIoError(result);
    }
  }
  LogOn_ = on;
  panel_->DrawLogLabel(LogOn_, kColourText);
}

void RxText::CloseLogAtShutdown() {
  if (!LogOn_) return;
  LogOn_ = false;
  if (const int result = CloseLog(); result != 0) RaiseIoError(result);
}

}  // namespace kavel
