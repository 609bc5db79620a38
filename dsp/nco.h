// The numerically controlled oscillator shared by the modulator and the phase
// demodulator: a 24-bit phase accumulator that steps by the frequency word each
// sample of the modem's 8000 Hz clock (kModemSampleRate: freq = word * 8000 / 2^24),
// read through one cosine table.
#pragma once

#include <cstdint>

namespace kavel::nco {

inline constexpr uint32_t kPhaseMask = 0xFFFFFF;  // 24-bit accumulator
inline constexpr int kTableBits = 12;             // cosine table of 4096 entries

// Hz of a 24-bit frequency word.
double WordToHz(uint32_t word);
// The 24-bit word nearest to hz (halves away from zero), wrapped to 24 bits.
uint32_t HzToWord(double hz);

inline constexpr uint32_t kTableSize = 1u << kTableBits;
inline constexpr int kTableShift = 24 - kTableBits;

// The cosine table, kTableSize entries over one turn; entry i is cos(2 pi i / size).
const float* CosTable() noexcept;

// cos and sin of a 24-bit phase (a full turn is 2^24).
float Cos(uint32_t phase) noexcept;
float Sin(uint32_t phase) noexcept;

// The accumulator after one more sample.
inline constexpr uint32_t Step(uint32_t phase, uint32_t word) noexcept {
  return (phase + word) & kPhaseMask;
}

}  // namespace kavel::nco
