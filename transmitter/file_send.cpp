// File sending and file-name entry.
#include "transmitter/file_send.h"

namespace kavel {

std::string SendFileName;
bool FileSending = false;
bool CrOnly = true;

void SetFileSending(bool on) {
  FileSending = on;
  CrOnly = !on;
}
void FileNameKey(uint8_t) {}
void PumpFile() {}
void CloseSendFile() {}

void ResetFileSend() {
  SendFileName.clear();
  FileSending = false;
  CrOnly = true;
}

}  // namespace kavel
