// Received text: the log "KAVEL.LOG" (raw bytes, appended, each byte handed to the
// operating system as it is logged) and the text window with its line-end modes,
// the 79-column rule, backspace and scrolling. Characters reach it after the
// receiver's squelch.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "console/panel.h"
#include "platform/diagnostics.h"
#include "platform/platform.h"

namespace kavel {

inline constexpr const char* kLogFileName = "KAVEL.LOG";

class RxText {
 public:
  // None is owned; all must outlive this. diagnostics hears of a log that stopped
  // (nullptr: the default sink).
  RxText(TextWindow* text, FileSystem* files, Panel* panel, Diagnostics* diagnostics = nullptr)
      : text_(text),
        files_(files),
        panel_(panel),
        said_(diagnostics != nullptr ? diagnostics : &DefaultDiagnostics()) {}

  // One received character: logged and shown. cr_only: a CR alone ends a line (and
  // an LF is dropped), as while no file is being sent.
  void ShowRxChar(uint8_t c, bool cr_only);
  void LineFeed();
  void ScrollText();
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

  // The word of received text under pixel (x, y) of the screen (blanks end a word;
  // quotes and punctuation around it dropped), as the window shows it now; empty
  // where there is none.
  std::string WordAt(int x, int y) const;

 private:
  void OpenLog();
  int CloseLog();
  void DropLogAfterWriteError(int code);
  void WriteLineOfItsOwn(const std::string& line);

  TextWindow* text_;
  FileSystem* files_;
  Panel* panel_;
  Diagnostics* said_;
  bool LogOn_ = false;
  std::unique_ptr<File> LogFile;
  // The characters the window shows, row by row, for WordAt: the window draws glyphs
  // and cannot be read back.
  std::array<std::string, 25> shown_;
  void Remember(uint8_t c);
};

}  // namespace kavel
