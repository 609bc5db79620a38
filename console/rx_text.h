// Received text: the log "KAVEL.LOG" (raw bytes, appended, each byte handed to the
// operating system as it is logged) and the text window with its line-end modes,
// the 79-column rule, backspace and scrolling. Characters reach it after the
// receiver's squelch. The rows shown are kept (console/text_history.h), so the
// window can be scrolled back over them and a stretch of them selected and copied;
// new text brings the live view back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "console/panel.h"
#include "console/text_history.h"
#include "platform/diagnostics.h"
#include "platform/platform.h"

namespace kavel {

inline constexpr const char* kLogFileName = "KAVEL.LOG";

class RxText {
 public:
  // None is owned; all must outlive this. graphics draws the scrolled-back mark and
  // the selection (nullptr: neither is drawn); diagnostics hears of a log that
  // stopped (nullptr: the default sink).
  RxText(TextWindow* text, FileSystem* files, Panel* panel, Graphics* graphics = nullptr,
         Diagnostics* diagnostics = nullptr)
      : text_(text),
        files_(files),
        panel_(panel),
        graphics_(graphics),
        said_(diagnostics != nullptr ? diagnostics : &DefaultDiagnostics()) {}

  // One received character: logged and shown. A lone LF starts a new line as CR LF
  // does. cr_only: a CR alone ends a line too (the LF after it is dropped), as while
  // no file is being sent; otherwise a CR alone returns to the line's start.
  void ShowRxChar(uint8_t c, bool cr_only);
  // A line of the terminal's own on a row of its own (a new row first unless the
  // cursor starts one): shown, not logged. Glyphs only, cut to a row.
  void ShowNote(const std::string& line);
  void LineFeed();
  void ScrollText();

  // Scrolling back: rows > 0 back towards older text, < 0 forward; stops at the oldest
  // row kept and at the live view. A scrolled view is marked in its top right corner.
  void ScrollBack(int rows);
  // Back to the live view (End, or new text).
  void ReturnToLive();
  // Rows the view is scrolled back by; 0 in the live view.
  int ScrolledBack() const { return offset_; }
  const TextHistory& history() const { return history_; }

  // Whether window pixel (x, y) is in the text window.
  static bool InWindow(int x, int y);
  // The word (a run of glyphs between blanks, quotes and punctuation around it dropped)
  // under window pixel (x, y) in the view as it stands, scrolled or live; empty over a
  // blank or outside the window.
  std::string WordAt(int x, int y) const;
  // A selection from the cell under a press to the one under the pointer as it is
  // dragged, in the view as it stands; it stays with its text as the view scrolls.
  void SelectFrom(int x, int y);
  void SelectTo(int x, int y);
  void ClearSelection();
  bool HasSelection() const;
  // The selected text, rows joined by LF, trailing blanks of each row cut.
  std::string SelectedText() const;
  // Opens (appending, creating only a missing file) or closes the log; redraws F8.
  // A log that cannot be opened (also one that is not a regular file) or closed is a
  // fatal I/O error, with the reason for standard error. A failed write is not: the
  // log stops, says so once, and reception goes on.
  void SetLog(bool on);
  // Closes an open log at shutdown; a failure is a fatal I/O error.
  void CloseLogAtShutdown();
  // A line for the operator from outside the received text (the modem's soundcard
  // lost): on a row of its own between stars, cut to fit it, and not logged.
  void ShowNotice(const std::string& line);

  bool LogOn() const { return LogOn_; }

 private:
  // A place in the kept text: a row's number and a column 1..79.
  struct Cell {
    int64_t row = 0;
    int column = 1;
    bool operator<(const Cell& o) const { return row < o.row || (row == o.row && column < o.column); }
  };

  void OpenLog();
  int CloseLog();
  void DropLogAfterWriteError(int code);
  // Every character the window is given goes through here, so the kept rows are
  // what it shows.
  void Write(uint8_t c);
  // The number of the kept row shown on window row 1..25 as the view stands.
  int64_t RowShownAt(int window_row) const;
  Cell CellAt(int x, int y) const;
  // Draws every row of the view from the kept text, then its marks.
  void Redraw();
  void DrawMarks();
  void DrawMarksOnScreen();

  TextWindow* text_;
  FileSystem* files_;
  Panel* panel_;
  Graphics* graphics_;
  Diagnostics* said_;
  bool LogOn_ = false;
  std::unique_ptr<File> LogFile;
  TextHistory history_;
  int offset_ = 0;          // rows scrolled back
  bool after_cr_ = false;   // the last character received was a CR
  bool mark_shown_ = false;  // the scrolled-back mark is drawn
  bool selecting_ = false;  // a selection stands (it may be empty)
  Cell anchor_;             // where it was begun
  Cell head_;               // where it was dragged to
};

}  // namespace kavel
