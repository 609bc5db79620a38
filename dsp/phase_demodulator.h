// The receive front of the modem: 8000 Hz audio in, the filtered complex baseband out,
// one sample a kAudioSamplesPerPhaseSample (500 Hz), for the symbol synchroniser
// behind it, which finds the symbol centres and sends their phase. A complex NCO
// (24-bit accumulator stepping by the frequency word) mixes the audio to baseband and
// a low-pass matched to the BPSK31 pulse cleans it; the filter runs only at the output
// instants. Nothing here knows the symbol timing: the synchroniser reads the centres
// wherever they fall. The sense is chosen so the phase falls from symbol to symbol
// when the carrier lies above the receive frequency, which is what the terminal's
// frequency control corrects.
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
  // A matched filter from taps::MatchedPulse(matched_length) (0: the default length);
  // the length must be at least 2 (std::invalid_argument naming it otherwise).
  explicit PhaseDemodulator(size_t matched_length = 0);
  // Any real low-pass taps; std::invalid_argument when empty.
  explicit PhaseDemodulator(std::span<const float> taps);

  // The mixing frequency from the next sample on (24 bits, freq = word * 8000 / 2^24).
  void set_freq_word(uint32_t word) noexcept { word_ = word & 0xFFFFFF; }
  uint32_t freq_word() const noexcept { return word_; }

  // Room `out` needs for `in_size` more input samples.
  size_t max_output(size_t in_size) const noexcept {
    return (pending_ + in_size) / kAudioSamplesPerPhaseSample;
  }

  // Consumes all of `in`, writing the filtered baseband (I, Q) once per
  // kAudioSamplesPerPhaseSample input samples (counted over all calls). If out is
  // smaller than max_output(in.size()) nothing is consumed and 0 is returned.
  // Returns the number of samples written.
  size_t process(std::span<const float> in, std::span<std::complex<float>> out) noexcept;

  // Back to the state after construction, keeping the frequency word.
  void reset() noexcept;

 private:
  std::vector<float> taps_;    // reversed, so the newest sample meets taps_.back()
  std::vector<float> hist_i_;  // baseband history, twice the filter length
  std::vector<float> hist_q_;
  size_t pos_ = 0;      // next write position in the histories
  size_t pending_ = 0;  // input samples since the last output
  uint32_t phase_ = 0;  // 24-bit NCO accumulator
  uint32_t word_ = 0;
};

}  // namespace kavel
