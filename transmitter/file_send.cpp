// File sending: once a file is open, every main-loop pass without a key hands one
// byte of it to TransmitChar, so back-pressure in the symbol queue paces the file.
// The file is read a byte at a time: any size, bounded memory. The name entry that
// opens it belongs to the keyboard commands.
#include "platform/fatal_io_error.h"
#include "transmitter/transmitter.h"

namespace kavel {

namespace {

constexpr uint8_t kCtrlZ = 26;  // ends a text file before its physical end
constexpr uint8_t kLf = 10;
constexpr uint8_t kCr = 13;

}  // namespace

void Transmitter::SetFileSending(bool on) {
  state_.FileSending = on;
  state_.CrOnly = !on;
  events_->FileSendingChanged(on);
}

void Transmitter::StartFile(std::unique_ptr<File> file) {
  CloseSendFile();  // F9 has closed any earlier file; this only guards against a leak
  SendFile = std::move(file);
  file_after_cr_ = false;
  SetFileSending(true);
}

void Transmitter::PumpFile() {
  if (!state_.FileSending) return;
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
    CloseSendFile();
    SetFileSending(false);
    return;
  }
  // File lines go out as they are: the automatic line break is for typed text only.
  // A lone LF (Unix line ends) goes out as CR LF, the line end every receiver knows.
  state_.TxLineCount = 0;
  if (c == kLf && !file_after_cr_) TransmitChar(kCr);
  file_after_cr_ = c == kCr;
  TransmitChar(c);
}

void Transmitter::CloseSendFile() {
  if (!SendFile) return;
  const std::unique_ptr<File> file = std::move(SendFile);
  if (const int rc = file->Close(); rc != 0) RaiseIoError(rc);
}

}  // namespace kavel
