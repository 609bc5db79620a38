// A WAV recording as the modem's receive audio: read through the modem's WAV
// reader (any rate and channel count, resampled to 8000 Hz), then silence once
// the recording has ended, so the terminal keeps running. Transmit audio goes
// nowhere here; --tx-wav records it for every backend.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "modem/audio_backend.h"
#include "modem/wav_file.h"
#include "platform/diagnostics.h"

namespace kavel {

class WavInput : public AudioBackend {
 public:
  explicit WavInput(std::string path) : path_(std::move(path)) {}

  // Fails with the reader's one-line reason for a missing or malformed file; a file
  // that is read all the same with a warning says it to the diagnostics.
  bool Start(std::string* error) override;
  void SetDiagnostics(Diagnostics* sink) override { diagnostics_ = sink; }
  bool Receive(float* rx, size_t n, int timeout_ms) override;
  void Transmit(const float*, size_t) override {}
  // Says when a read error cut the recording short.
  std::string Summary() const override;
  // Whether the whole recording has been handed out.
  bool Ended() const { return ended_; }
  // Ended, and a second of silence handed out after it: the filters and the decoder
  // have had what they need to finish the recording's last character.
  bool SourceEnded() const override { return drained_.load(std::memory_order_acquire); }

  static constexpr size_t kTailSamples = 8000;

 private:
  std::string path_;
  std::unique_ptr<WavReader> reader_;
  bool ended_ = false;
  size_t silence_after_end_ = 0;
  std::atomic<bool> drained_{false};
  std::string read_error_;
  Diagnostics* diagnostics_ = &DefaultDiagnostics();
};

}  // namespace kavel
