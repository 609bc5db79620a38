// File sending and file-name entry.
// F9 starts a one-line name entry on the panel; Enter opens the file for reading and
// from then on every main-loop pass without a key hands one byte of it to
// TransmitChar, so back-pressure in the symbol queue paces the file. The file is read
// a byte at a time through the platform's files: any size, bounded memory.
#include "transmitter/file_send.h"

#include <memory>

#include "console/keyboard.h"
#include "console/labels.h"
#include "frame/terminal.h"
#include "platform/platform.h"
#include "transmitter/encoders.h"

namespace kavel {

std::string SendFileName;
bool FileSending = false;
bool CrOnly = true;

namespace {

constexpr uint8_t kBackspace = 8;
constexpr uint8_t kEnter = 13;
constexpr uint8_t kEscape = 27;
constexpr uint8_t kCtrlZ = 26;  // ends a text file before its physical end
constexpr uint8_t kFirstNameChar = 33;
constexpr uint8_t kLastNameChar = 126;

// Open exactly while a file is being sent.
std::unique_ptr<File> SendFile;

void EndNameEntry() {
  CharHandler = TransmitChar;
  DrawPanelText(kModeLineX, kModeLineY, kModeFile, kColourBackground);
}

// Closes the file and ends the sending; a close that fails is fatal.
void FinishFile() {
  CloseSendFile();
  SetFileSending(false);
}

}  // namespace

void SetFileSending(bool on) {
  FileSending = on;
  CrOnly = !on;
  DrawPanelText(kModeLineX, kModeLineY, kModeFileSend, on ? kColourFileSend : kColourBackground);
}

void FileNameKey(uint8_t c) {
  DrawPanelText(kFileNameX, kFileNameY, SendFileName, kColourBackground);
  if (c == kEnter) {
    EndNameEntry();
    if (SendFileName.empty()) return;
    std::unique_ptr<File> file;
    // A file that does not open is dropped without a trace: the entry simply ends.
    if (Platform().files->Open(SendFileName, OpenMode::kRead, &file) != 0 || !file) return;
    CloseSendFile();  // F9 has closed any earlier file; this only guards against a leak
    SendFile = std::move(file);
    SetFileSending(true);
    return;
  }
  if (c >= kFirstNameChar && c <= kLastNameChar) {
    // Kept as typed: names on this file system have case, so upper-casing them would
    // make every file with a lower-case letter in its name or path unsendable.
    if (SendFileName.size() < kMaxFileNameLength) SendFileName.push_back(static_cast<char>(c));
  } else if (c == kBackspace) {
    if (!SendFileName.empty()) SendFileName.pop_back();
  } else if (c == kEscape) {
    EndNameEntry();
    return;
  }
  DrawPanelText(kFileNameX, kFileNameY, SendFileName, kColourText);
}

void PumpFile() {
  if (!FileSending) return;
  if (!SendFile) {
    // Closed behind our back (F9 closes first): nothing more to send.
    SetFileSending(false);
    return;
  }
  uint8_t c = 0;
  bool end = false;
  if (const int rc = SendFile->ReadByte(&c, &end); rc != 0) {
    SendFile.reset();
    RaiseIoError(rc);
  }
  if (end || c == kCtrlZ) {
    FinishFile();
    return;
  }
  // File lines go out as they are: the automatic line break is for typed text only.
  TxLineCount = 0;
  TransmitChar(c);
}

void CloseSendFile() {
  if (!SendFile) return;
  const std::unique_ptr<File> file = std::move(SendFile);
  if (const int rc = file->Close(); rc != 0) RaiseIoError(rc);
}

void ResetFileSend() {
  SendFile.reset();
  SendFileName.clear();
  FileSending = false;
  CrOnly = true;
}

}  // namespace kavel
