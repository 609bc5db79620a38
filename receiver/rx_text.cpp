// Received text display and log.
//
// The text window is 25 x 80 but a row takes at most 79 received characters: the
// one that would land in column 80 starts the next row, so the window's own
// wrapping and scrolling never come into play. The log gets every character that
// passes the squelch as one raw byte, written through to the operating system at
// once, so that a killed program or a power cut loses nothing already received.
#include "receiver/rx_text.h"

#include <cerrno>
#include <memory>

#include "alphabet/alphabet.h"
#include "frame/terminal.h"
#include "platform/platform.h"
#include "transmitter/file_send.h"

namespace kavel {

bool LogOn = false;
bool RxSquelchBypass = false;
const LabelTable LogLabel = {"F8: LOG OFF", "F8: LOG ON"};

namespace {

constexpr uint8_t kBackspace = 8;
constexpr uint8_t kLf = 10;
constexpr uint8_t kCr = 13;
constexpr uint8_t kSpace = 32;
constexpr uint8_t kLastAscii = 127;  // drawn as its code page 437 glyph
constexpr int kLastColumn = 80;
constexpr int kLastRow = 25;
constexpr int kLogLabelX = 390;
constexpr int kLogLabelY = 30;

std::unique_ptr<File> LogFile;

void DrawLogLabel(int colour) {
  DrawPanelText(kLogLabelX, kLogLabelY, LogLabel[LogOn ? 1 : 0], colour);
}

// Opens "KAVEL.LOG" for appending, creating it only when it does not exist yet: an
// existing log that cannot be opened is never replaced by an empty one.
void OpenLog() {
  FileSystem* files = Platform().files;
  int result = files->Open(kLogFileName, OpenMode::kAppend, &LogFile);
  if (result == ENOENT) result = files->Open(kLogFileName, OpenMode::kCreate, &LogFile);
  if (result != 0) {
    LogFile.reset();
    RaiseIoError(result);
  }
}

// Closes the log; the I/O result of the close (which syncs the file).
int CloseLog() {
  if (!LogFile) return 0;
  const int result = LogFile->Close();
  LogFile.reset();
  return result;
}

// Switches logging off after a failed write. The file is already known to be bad,
// so a failing close is not made fatal: reception goes on either way.
void DropLogAfterWriteError() {
  DrawLogLabel(kColourBackground);
  CloseLog();
  LogOn = false;
  DrawLogLabel(kColourText);
}

bool IsShownGlyph(uint8_t c) { return (c >= kSpace && c <= kLastAscii) || c == kUnreadableChar; }

}  // namespace

void ShowRxChar(uint8_t c) {
  if (!DcdOn && !RxSquelchBypass) return;
  if (LogOn && LogFile->WriteByte(c) != 0) DropLogAfterWriteError();

  TextWindow* text = Platform().text;
  if (c == kBackspace) {
    text->WriteChar(kBackspace);
    text->WriteChar(kSpace);
    text->WriteChar(kBackspace);
  } else if (c == kLf) {
    if (!CrOnly) LineFeed();
  } else if (c == kCr) {
    text->WriteChar(kCr);
    if (CrOnly) LineFeed();
  } else if (IsShownGlyph(c)) {
    if (text->CursorColumn() == kLastColumn) {
      text->WriteChar(kCr);
      LineFeed();
    }
    text->WriteChar(c);
  }
}

void LineFeed() {
  if (Platform().text->CursorRow() == kLastRow) {
    ScrollText();
  } else {
    Platform().text->WriteChar(kLf);
  }
}

void ScrollText() { Platform().text->ScrollUp(); }

void SetLog(bool on) {
  DrawLogLabel(kColourBackground);
  if (on) {
    if (!LogFile) OpenLog();
  } else if (LogOn) {
    if (const int result = CloseLog(); result != 0) {
      LogOn = false;
      RaiseIoError(result);
    }
  }
  LogOn = on;
  DrawLogLabel(kColourText);
}

void CloseLogAtShutdown() {
  if (!LogOn) return;
  LogOn = false;
  if (const int result = CloseLog(); result != 0) RaiseIoError(result);
}

void ResetRxText() {
  LogFile.reset();
  LogOn = false;
  RxSquelchBypass = false;
}

}  // namespace kavel
