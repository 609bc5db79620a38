// The receive half of the modem: 8000 Hz audio in, carrier phase bytes out at 500 Hz.
// A complex NCO (24-bit accumulator stepping by the frequency word) mixes the audio
// to baseband, a low-pass matched to the BPSK31 pulse cleans it, and every 16th
// filtered sample is sent as its phase, 256 units to a turn (or, for a symbol
// synchroniser behind it, as the filtered complex baseband). The sense is chosen so
// the phase falls from symbol to symbol when the carrier lies above the receive
// frequency, which is what the terminal's frequency control corrects.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "link/contract.h"

namespace kavel {

class PhaseDemodulator {
 public:
  // Delay from a symbol's peak to the phase sample that reads it, matched filter
  // included: one and a half symbols. A transmission keyed on the modem's own
  // symbol clock (loopback, kavel-encode's files) then has its symbol centres on the
  // 8th of each 16 phase samples, where the terminal's symbol clock takes its first
  // decisions, and its reversals between two blocks of 16.
  static constexpr size_t kAlignedDelay = 384;
  // The pure delay a filter of `length` taps needs for that.
  static constexpr size_t AlignmentDelay(size_t length) {
    return (kAlignedDelay + 256 * ((length / 2 + 255) / 256) - length / 2) % 256;
  }

  // A matched filter from taps::MatchedPulse(matched_length) (0: the default length)
  // and AlignmentDelay(length); the length must be at least 2 (std::invalid_argument
  // naming it otherwise).
  explicit PhaseDemodulator(size_t matched_length = 0);
  // Any real low-pass taps behind `delay` samples; std::invalid_argument when empty.
  explicit PhaseDemodulator(std::span<const float> taps, size_t delay = 0);

  // The mixing frequency from the next sample on (24 bits, freq = word * 8000 / 2^24).
  void set_freq_word(uint32_t word) noexcept { word_ = word & 0xFFFFFF; }
  uint32_t freq_word() const noexcept { return word_; }

  // Room `out` needs for `in_size` more input samples.
  size_t max_output(size_t in_size) const noexcept { return (pending_ + in_size) / kAudioSamplesPerPhaseSample; }

  // Consumes all of `in`, writing one phase byte per 16 input samples (counted over
  // all calls). If out is smaller than max_output(in.size()) nothing is consumed
  // and 0 is returned. Returns the number of bytes written.
  size_t process(std::span<const float> in, std::span<uint8_t> out) noexcept;
  // The same, writing the filtered baseband itself (I, Q) in place of its phase.
  size_t process(std::span<const float> in, std::span<std::complex<float>> out) noexcept;

  // Back to the state after construction, keeping the frequency word.
  void reset() noexcept;

 private:
  // Mixes and filters `in`, handing each output instant's baseband to emit(i, q).
  template <typename Emit>
  size_t Run(std::span<const float> in, size_t room, Emit emit) noexcept;

  std::vector<float> taps_;    // reversed, so the newest sample meets taps_.back()
  size_t span_;                // filter length plus delay
  std::vector<float> hist_i_;  // baseband history, twice the span
  std::vector<float> hist_q_;
  size_t pos_ = 0;      // next write position in the histories
  size_t pending_ = 0;  // input samples since the last output
  uint32_t phase_ = 0;  // 24-bit NCO accumulator
  uint32_t word_ = 0;
};

}  // namespace kavel
