// The --tx-wav recording of what the modem transmits. A recording that fails
// (a full disk) stops, and its reason is kept for the runner's summary; the modem
// goes on without it.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "modem/wav_file.h"

namespace kavel {

class TransmitRecording {
 public:
  // Creates the file when path is set; false with a reason when it cannot be made.
  bool Open(const std::string& path, std::string* error);
  void Write(std::span<const float> tx);
  // Finishes the file. Safe more than once.
  void Close();
  // Why the recording stopped or could not be finished, or empty.
  const std::string& error() const { return error_; }

 private:
  std::unique_ptr<WavWriter> writer_;
  std::string error_;
};

}  // namespace kavel
