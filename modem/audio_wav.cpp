// WAV recording in.
#include "modem/audio_wav.h"

#include <algorithm>
#include <span>

namespace kavel {

bool WavInput::Start(std::string* error) {
  reader_ = WavReader::Open(path_, error);
  ended_ = false;
  if (reader_ && !reader_->warning().empty()) {
    diagnostics_->Say("modem: " + reader_->warning());
  }
  silence_after_end_ = 0;
  drained_.store(false, std::memory_order_release);
  return reader_ != nullptr;
}

bool WavInput::Receive(float* rx, size_t n, int) {
  size_t got = 0;
  // Read may give less than asked, so it is called until the span is full or it gives 0, which
  // ends the recording for good, error or not.
  while (!ended_ && got < n) {
    const size_t k = reader_->Read(std::span<float>(rx + got, n - got));
    if (k == 0) {
      ended_ = true;
      read_error_ = reader_->error();
    }
    got += k;
  }
  std::fill(rx + got, rx + n, 0.0f);
  if (ended_ && !drained_.load(std::memory_order_relaxed)) {
    // Counts only the padding: a span of 256 with 100 samples read adds 156. The count stops once
    // kTailSamples is reached.
    silence_after_end_ += n - got;
    if (silence_after_end_ >= kTailSamples) drained_.store(true, std::memory_order_release);
  }
  return true;
}

std::string WavInput::Summary() const {
  if (read_error_.empty()) return {};
  return "recording " + path_ + " cut short: " + read_error_;
}

}  // namespace kavel
