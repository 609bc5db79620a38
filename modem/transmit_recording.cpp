// The transmit recording.
#include "modem/transmit_recording.h"

namespace kavel {

// Passes transmitted samples on to an optional WAV writer, whose absence turns Write and Close
// into no-ops.
bool TransmitRecording::Open(const std::string& path, std::string* error) {
  if (path.empty()) return true;
  writer_ = WavWriter::Create(path, error);
  return writer_ != nullptr;
}

void TransmitRecording::Write(std::span<const float> tx) {
  if (!writer_) return;
  std::string error;
  if (!writer_->Write(tx, &error)) {
    error_ = error;
    // Later blocks are then skipped, and Close cannot replace this reason.
    writer_.reset();
  }
}

void TransmitRecording::Close() {
  if (!writer_) return;
  std::string error;
  if (!writer_->Close(&error)) error_ = error;
  writer_.reset();
}

}  // namespace kavel
