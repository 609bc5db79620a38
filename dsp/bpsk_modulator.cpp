// Shaped BPSK31 audio: per symbol period a half-cosine move of the envelope from the
// previous level to the new one, times a carrier whose phase never jumps.
#include "dsp/bpsk_modulator.h"

#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

#include "link/contract.h"
#include "dsp/nco.h"

namespace kavel {
namespace {

// Weight of the previous level at each sample of a period: 1 at the start, falling
// along a half cosine towards 0 at the end.
const std::array<float, kAudioSamplesPerSymbol>& Fade() {
  static const auto fade = [] {
    std::array<float, kAudioSamplesPerSymbol> f{};
    for (size_t n = 0; n < f.size(); ++n) {
      f[n] = static_cast<float>(0.5 * (1.0 + std::cos(std::numbers::pi * n / f.size())));
    }
    return f;
  }();
  return fade;
}

}  // namespace

BpskModulator::BpskModulator(float amplitude) : amplitude_(amplitude) {
  if (!(amplitude > 0.0f && amplitude <= 1.0f)) {
    throw std::invalid_argument("modulator amplitude must lie in (0, 1], got " +
                                std::to_string(amplitude));
  }
  Fade();
}

void BpskModulator::reset() noexcept {
  phase_ = 0;
  level_ = 0;
  sign_ = 1;
}

size_t BpskModulator::process(std::span<const uint8_t> symbols, uint32_t freq_word,
                              std::span<float> out) noexcept {
  const auto& fade = Fade();
  const float* cos_table = nco::CosTable();
  const uint32_t word = freq_word & nco::kPhaseMask;
  size_t written = 0;
  for (uint8_t sym : symbols) {
    if (out.size() - written < kAudioSamplesPerSymbol) break;
    int next = 0;
    if (sym == SymSteady) {
      next = level_ != 0 ? level_ : sign_;
    } else if (sym == SymReverse) {
      next = -(level_ != 0 ? level_ : sign_);
    }
    const float from = amplitude_ * static_cast<float>(level_);
    const float to = amplitude_ * static_cast<float>(next);
    float* o = out.data() + written;
    for (size_t n = 0; n < kAudioSamplesPerSymbol; ++n) {
      const float env = to + (from - to) * fade[n];
      o[n] = env * cos_table[phase_ >> nco::kTableShift];
      phase_ = nco::Step(phase_, word);
    }
    if (next != 0) sign_ = next;
    level_ = next;
    written += kAudioSamplesPerSymbol;
  }
  return written;
}

}  // namespace kavel
