// The modem's byte contract: its clocks, the phase samples it sends and the five-byte
// answer packet the terminal sends back. The modem runs 8000 Hz audio and sends one
// phase sample a 16 audio samples, 16 a symbol: bits 7..1 the phase in 1/256 turn and
// bit 0 a request for the next packet. The terminal answers a request with
// [symbol, FreqWord bits 23..16, 15..8, 7..0, NET flag], one byte per byte received.
// Every rate and block size is named here once, and the packet's layout with its
// codec beside it, so the modem, its DSP blocks, the link and the band cannot disagree.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kavel {

inline constexpr unsigned kModemBaud = 19200;  // 8N1, no handshake
inline constexpr int kModemSampleRate = 8000;  // Hz, the modem's audio clock
// One phase sample is sent for every this many audio samples (500 a second).
inline constexpr size_t kAudioSamplesPerPhaseSample = 16;
// Phase samples a symbol period: one request and its packet each.
inline constexpr int kPhaseSamplesPerSymbol = 16;
// Audio samples a symbol period (31.25 baud).
inline constexpr size_t kAudioSamplesPerSymbol =
    kAudioSamplesPerPhaseSample * static_cast<size_t>(kPhaseSamplesPerSymbol);

inline constexpr uint8_t kRequestBit = 0x01;  // bit 0 of a sample asks for a packet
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

// What one answer packet says.
struct Answer {
  uint8_t symbol = SymOff;  // sent for the whole of the next symbol period
  uint32_t freq_word = 0;   // receive word at once, transmit word while net is set
  bool net = false;         // the transmit frequency follows freq_word
};

using AnswerPacket = std::array<uint8_t, kPacketLength>;

// The packet's bytes: the word's low 24 bits high byte first, NET as 1 or 0.
inline constexpr AnswerPacket EncodeAnswer(const Answer& a) noexcept {
  return {a.symbol, static_cast<uint8_t>(a.freq_word >> 16), static_cast<uint8_t>(a.freq_word >> 8),
          static_cast<uint8_t>(a.freq_word), static_cast<uint8_t>(a.net ? 1 : 0)};
}

// The answer a whole packet carries; NET counts as set for any byte other than 0.
inline constexpr Answer DecodeAnswer(std::span<const uint8_t, kPacketLength> p) noexcept {
  return {p[0], (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3], p[4] != 0};
}

}  // namespace kavel
