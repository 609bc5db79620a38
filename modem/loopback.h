// Loopback: what the modem transmits is what it receives, one span later, so the
// terminal reads its own transmission without a radio or a soundcard.
#pragma once

#include <vector>

#include "modem/audio_backend.h"

namespace kavel {

class Loopback : public AudioBackend {
 public:
  bool Start(std::string*) override { return true; }
  bool Receive(float* rx, size_t n, int timeout_ms) override;
  void Transmit(const float* tx, size_t n) override;

 private:
  std::vector<float> pending_;  // transmitted, not yet received
};

}  // namespace kavel
