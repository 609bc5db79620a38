// Morse identification: on-off keying of the carrier through the symbol queue,
// SymSteady key down and SymOff key up, timed in symbol periods.
#pragma once

#include <array>
#include <cstdint>

namespace kavel {

// Entry ch - 32 for ch in 32..95: elements from the top bit down (0 dit, 1 dah),
// then a single end bit; 0 means no code.
extern const std::array<uint8_t, 64> MorseTable;

void SendMorseChar(uint8_t ch);
// Sends "  de" and the whole callsign, upper-cased.
void SendCwId();

}  // namespace kavel
