// Morse identification.
#include "transmitter/morse.h"

namespace kavel {

const std::array<uint8_t, 64> MorseTable{};

void SendMorseChar(uint8_t) {}
void SendCwId() {}

}  // namespace kavel
