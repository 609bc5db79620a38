// The modem's byte contract: phase samples in, five-byte control packets out.
// The modem sends 16 samples a symbol, bits 7..1 the phase in 1/256 turn and bit 0
// a request for the next packet; the terminal answers a request with
// [symbol, FreqWord bits 23..16, 15..8, 7..0, NET flag], one byte per byte received.
#pragma once

#include <cstdint>

namespace kavel {

inline constexpr unsigned kModemBaud = 19200;      // 8N1, no handshake
inline constexpr int kModemSampleRate = 8000;       // Hz; FreqWord is RxFreq / 8000 * 2^24
inline constexpr int kSamplesPerSymbol = 16;        // phase samples per symbol period
inline constexpr uint8_t kRequestBit = 0x01;        // bit 0 of a sample asks for a packet
inline constexpr int kPacketLength = 5;
inline constexpr uint32_t kFreqWordMask = 0xFFFFFF;  // only the low 24 bits are sent

// Transmit symbols, byte 0 of a packet. 1 is never sent.
inline constexpr uint8_t SymOff = 0;      // carrier off
inline constexpr uint8_t SymReverse = 2;  // carrier on, phase turned by half a turn
inline constexpr uint8_t SymSteady = 3;   // carrier on, phase unchanged

}  // namespace kavel
