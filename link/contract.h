// The modem's byte contract: phase samples in, five-byte control packets out.
// The modem sends 16 samples a symbol, bits 7..1 the phase in 1/256 turn and bit 0
// a request for the next packet; the terminal answers a request with
// [symbol, FreqWord bits 23..16, 15..8, 7..0, NET flag], one byte per byte received.
#pragma once

#include <cmath>
#include <cstdint>

namespace kavel {

inline constexpr unsigned kModemBaud = 19200;      // 8N1, no handshake
inline constexpr int kModemSampleRate = 8000;       // Hz; FreqWord is RxFreq / 8000 * 2^24
inline constexpr int kPhaseSamplesPerSymbol = 16;   // phase samples per symbol period
inline constexpr uint8_t kRequestBit = 0x01;        // bit 0 of a sample asks for a packet
inline constexpr int kPacketLength = 5;
inline constexpr uint32_t kFreqWordMask = 0xFFFFFF;  // only the low 24 bits are sent

// The frequency word of f Hz: f / 8000 * 2^24, rounded to the nearest integer with
// halves away from zero, in 24 bits. The one conversion the terminal and the
// modem share, so both sides always agree on a frequency.
inline uint32_t FrequencyWord(double f) {
  constexpr double kWordsPerHz = 16777216.0 / kModemSampleRate;  // 2^24 / 8000
  return static_cast<uint32_t>(std::llround(f * kWordsPerHz)) & kFreqWordMask;
}

// Transmit symbols, byte 0 of a packet. 1 is never sent.
inline constexpr uint8_t SymOff = 0;      // carrier off
inline constexpr uint8_t SymReverse = 2;  // carrier on, phase turned by half a turn
inline constexpr uint8_t SymSteady = 3;   // carrier on, phase unchanged

}  // namespace kavel
