// The join's order is the serial line's: the answer byte reaches the core before the
// receiver runs, as the link's handler writes it before the main loop takes the sample.
#include "modem/local_modem.h"

#include <algorithm>

namespace kavel {

bool LocalModem::Step(std::span<const float> rx, std::span<float> tx) {
  if (rx.size() > kAudioSamplesPerPhaseSample) return false;
  uint8_t b = 0;
  if (core_.Process(rx, tx, std::span(&b, 1)) != 1) return false;
  const int answer = peer_->AnswerFor(b);
  if (answer >= 0) core_.Control(static_cast<uint8_t>(answer));
  peer_->Receive(static_cast<uint8_t>(b & ~kRequestBit));
  return true;
}

void LocalModem::Receive(std::span<const float> audio) {
  while (!audio.empty()) {
    const size_t n = std::min(audio.size(), kAudioSamplesPerPhaseSample);
    Step(audio.first(n), {});
    audio = audio.subspan(n);
  }
}

}  // namespace kavel
