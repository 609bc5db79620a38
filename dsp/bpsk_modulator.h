// The transmit half of the modem: transmit symbols in, audio out, one symbol period
// (256 samples at 8000 Hz, 31.25 baud) per symbol. The envelope moves from the last
// symbol's amplitude (+1, -1 or 0 for carrier off) to the new one along a half
// cosine, so a reversal passes through zero and key-up and key-down are soft; the
// carrier phase itself runs on without a break, also across frequency changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "link/contract.h"

namespace kavel {

class BpskModulator {
 public:
  // Peak amplitude of the carrier, in (0, 1]; std::invalid_argument otherwise.
  explicit BpskModulator(float amplitude = 0.5f);

  // Writes one symbol period per symbol while out has room for a whole period, at
  // the frequency `freq_word` (24 bits). SymSteady keeps the phase, SymReverse turns
  // it by half a turn, SymOff and any value that is no symbol key the carrier off.
  // Returns the number of samples written (a multiple of kAudioSamplesPerSymbol).
  size_t process(std::span<const uint8_t> symbols, uint32_t freq_word,
                 std::span<float> out) noexcept;

  // Whether the envelope is not zero at the end of the last period written.
  bool carrier_on() const noexcept { return level_ != 0; }

  // Back to carrier off, phase zero.
  void reset() noexcept;

 private:
  float amplitude_;
  uint32_t phase_ = 0;  // 24-bit NCO accumulator
  int level_ = 0;       // envelope at the end of the last period: -1, 0, +1
  int sign_ = 1;        // the phase reference a key-down starts from
};

}  // namespace kavel
