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
constexpr int kTextColumnsUsed = kLastColumn - 1;  // received text never writes column 80
constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;
constexpr int kWindowWidth = kLastColumn * kCellWidth;
constexpr int kWindowHeight = kLastRow * kCellHeight;
// The scrolled-back mark: an arrow pointing to the newer text below, in column 80 of
// the top row, which received text never uses, so drawing it again in colour 0
// removes it exactly.
constexpr std::string_view kScrolledMark = "\x19";
constexpr int kMarkColour = kColourEcho;
constexpr int kSelectionColour = kColourEcho;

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
  ShowNote(LogStoppedLine(reason));
}

void RxText::ShowNotice(const std::string& line) {
  const std::string head = "*** ";
  const std::string tail = " ***";
  const size_t room = kTextColumnsUsed - head.size() - tail.size();
  ShowNote(head + line.substr(0, room) + tail);
}

void RxText::Write(uint8_t c) {
  if (c >= kSpace) history_.Put(text_->CursorColumn(), c);
  text_->WriteChar(c);
}

void RxText::ShowRxChar(uint8_t c, bool cr_only) {
  if (LogOn_) {
    if (const int result = LogFile->WriteByte(c); result != 0) DropLogAfterWriteError(result);
  }
  ReturnToLive();

  const bool after_cr = after_cr_;
  after_cr_ = c == kCr;
  if (c == kBackspace) {
    Write(kBackspace);
    Write(kSpace);
    Write(kBackspace);
  } else if (c == kLf) {
    // The LF of a CR LF pair has had its new line from the CR when a CR alone ends
    // one; a lone LF (a file with Unix line ends) starts one of its own, so its lines
    // are not run together or stepped across the window.
    if (cr_only && after_cr) return;
    Write(kCr);
    LineFeed();
  } else if (c == kCr) {
    Write(kCr);
    if (cr_only) LineFeed();
  } else if (IsShownGlyph(c)) {
    if (text_->CursorColumn() == kLastColumn) {
      Write(kCr);
      LineFeed();
    }
    Write(c);
  }
}

void RxText::ShowNote(const std::string& line) {
  ReturnToLive();
  if (text_->CursorColumn() != 1) {
    Write(kCr);
    LineFeed();
  }
  int column = 1;
  for (char c : line) {
    const auto glyph = static_cast<uint8_t>(c);
    if (!IsShownGlyph(glyph)) continue;
    if (column++ > kTextColumnsUsed) break;
    Write(glyph);
  }
  Write(kCr);
  LineFeed();
}

void RxText::LineFeed() {
  history_.NewRow();
  if (text_->CursorRow() == kLastRow) {
    ScrollText();
  } else {
    text_->WriteChar(kLf);
  }
}

void RxText::ScrollText() { text_->ScrollUp(); }

int64_t RxText::RowShownAt(int window_row) const {
  return history_.last() - (text_->CursorRow() - window_row) - offset_;
}

void RxText::ScrollBack(int rows) {
  const int64_t oldest_top = history_.first();
  const int64_t live_top = history_.last() - (text_->CursorRow() - 1);
  const int most = static_cast<int>(std::max<int64_t>(0, live_top - oldest_top));
  const int offset = std::clamp(offset_ + rows, 0, most);
  if (offset == offset_) return;
  offset_ = offset;
  Redraw();
}

void RxText::ReturnToLive() {
  if (offset_ == 0) return;
  offset_ = 0;
  Redraw();
}

bool RxText::InWindow(int x, int y) {
  return x >= 0 && y >= 0 && x < kWindowWidth && y < kWindowHeight;
}

RxText::Cell RxText::CellAt(int x, int y) const {
  const int window_row = std::clamp(y / kCellHeight + 1, 1, kLastRow);
  return Cell{RowShownAt(window_row), std::clamp(x / kCellWidth + 1, 1, kTextColumnsUsed)};
}

std::string RxText::WordAt(int x, int y) const {
  if (!InWindow(x, y)) return {};
  const Cell cell = CellAt(x, y);
  const std::string_view row = history_.Row(cell.row);
  const auto at = static_cast<size_t>(cell.column - 1);
  if (at >= row.size() || row[at] == ' ') return {};
  size_t begin = at;
  while (begin > 0 && row[begin - 1] != ' ') --begin;
  size_t end = at;
  while (end < row.size() && row[end] != ' ') ++end;
  // "DL1ABC," or "(Hans)": the word without the punctuation around it.
  auto trimmed = [](char c) { return std::strchr(".,;:!?\"'()<>[]{}", c) != nullptr; };
  while (begin < end && trimmed(row[begin])) ++begin;
  while (end > begin && trimmed(row[end - 1])) --end;
  return std::string(row.substr(begin, end - begin));
}

void RxText::SelectFrom(int x, int y) {
  const bool had = HasSelection();
  selecting_ = true;
  anchor_ = head_ = CellAt(x, y);
  if (had) Redraw();
}

void RxText::SelectTo(int x, int y) {
  if (!selecting_) return;
  const Cell head = CellAt(x, y);
  if (head.row == head_.row && head.column == head_.column) return;
  head_ = head;
  Redraw();
}

void RxText::ClearSelection() {
  const bool had = HasSelection();
  selecting_ = false;
  if (had) Redraw();
}

bool RxText::HasSelection() const {
  return selecting_ && (anchor_.row != head_.row || anchor_.column != head_.column);
}

std::string RxText::SelectedText() const {
  if (!HasSelection()) return {};
  const Cell from = std::min(anchor_, head_);
  const Cell to = std::max(anchor_, head_);
  std::string text;
  for (int64_t r = std::max(from.row, history_.first()); r <= to.row; ++r) {
    const std::string_view row = history_.Row(r);
    const size_t begin = r == from.row ? static_cast<size_t>(from.column - 1) : 0;
    const size_t end = r == to.row ? static_cast<size_t>(to.column) : row.size();
    std::string part(begin < row.size() ? row.substr(begin, std::min(end, row.size()) - begin) : "");
    part.erase(part.find_last_not_of(' ') + 1);
    if (r != std::max(from.row, history_.first())) text.push_back('\n');
    text += part;
  }
  return text;
}

// Each row is written whole from its kept text, so a view drawn again is the view
// that was there, pixel for pixel; the cursor is put back where the text left it.
void RxText::Redraw() {
  const int row = text_->CursorRow();
  const int column = text_->CursorColumn();
  const int64_t top = RowShownAt(1);
  for (int k = 1; k <= kLastRow; ++k) {
    text_->MoveCursor(k, 1);
    const std::string_view kept = history_.Row(top + k - 1);
    for (int c = 1; c <= kTextColumnsUsed; ++c) {
      const auto at = static_cast<size_t>(c - 1);
      text_->WriteChar(at < kept.size() ? static_cast<uint8_t>(kept[at]) : kSpace);
    }
  }
  text_->MoveCursor(row, column);
  DrawMarks();
}

// Drawn through the panel's graphics with the whole screen as the viewport, then the
// panel's viewport as the terminal keeps it.
void RxText::DrawMarks() {
  if (graphics_ == nullptr) return;
  graphics_->SetViewport(0, 0, kWindowWidth - 1, kPanelBottom, false);
  DrawMarksOnScreen();
  graphics_->SetViewport(0, kPanelTop, kWindowWidth - 1, kPanelBottom, false);
}

void RxText::DrawMarksOnScreen() {
  if (offset_ > 0 || mark_shown_) {
    graphics_->SetColor(offset_ > 0 ? kMarkColour : 0);
    graphics_->OutTextXY(kTextColumnsUsed * kCellWidth, 4, kScrolledMark);
    mark_shown_ = offset_ > 0;
  }
  if (!HasSelection()) return;
  const Cell from = std::min(anchor_, head_);
  const Cell to = std::max(anchor_, head_);
  graphics_->SetColor(kSelectionColour);
  for (int k = 1; k <= kLastRow; ++k) {
    const int64_t r = RowShownAt(k);
    if (r < from.row || r > to.row) continue;
    const int first = r == from.row ? from.column : 1;
    const int last = r == to.row ? to.column : kTextColumnsUsed;
    const int y = k * kCellHeight - 1;
    graphics_->Line((first - 1) * kCellWidth, y, last * kCellWidth - 1, y);
  }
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
