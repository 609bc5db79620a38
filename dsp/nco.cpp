// The oscillator's table and the conversions between Hz and frequency words.
#include "dsp/nco.h"

#include "link/contract.h"

#include <array>
#include <cmath>
#include <numbers>

namespace kavel::nco {
namespace {

const std::array<float, kTableSize>& Table() {
  static const std::array<float, kTableSize> table = [] {
    std::array<float, kTableSize> t{};
    for (uint32_t i = 0; i < kTableSize; ++i) {
      t[i] = static_cast<float>(std::cos(2.0 * std::numbers::pi * i / kTableSize));
    }
    return t;
  }();
  return table;
}

}  // namespace

double WordToHz(uint32_t word) {
  return static_cast<double>(word & kPhaseMask) * kModemSampleRate / 16777216.0;
}

uint32_t HzToWord(double hz) { return FrequencyWord(hz); }

const float* CosTable() noexcept { return Table().data(); }

float Cos(uint32_t phase) noexcept { return Table()[(phase & kPhaseMask) >> kTableShift]; }

float Sin(uint32_t phase) noexcept {
  // sin x = cos(x - quarter turn)
  return Table()[((phase - (1u << 22)) & kPhaseMask) >> kTableShift];
}

}  // namespace kavel::nco
