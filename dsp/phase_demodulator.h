// The receive front of the modem: 8000 Hz audio in, the filtered complex baseband out,
// one sample a kAudioSamplesPerPhaseSample (500 Hz), for the symbol synchroniser
// behind it, which finds the symbol centres and sends their phase. A complex NCO
// (24-bit accumulator stepping by the frequency word) mixes the audio to baseband and
// a low-pass cleans it (the channel filter, or the matched pulse when a length is
// given); the filter runs only at the output instants. Nothing here knows the symbol
// timing: the synchroniser reads the centres wherever they fall. The sense is chosen
// so the phase falls from symbol to symbol when the carrier lies above the receive
// frequency, which is what the terminal's frequency control corrects.
//
// The mixing is folded into the taps: the audio is kept as it came, and each output
// is the window of audio against the low-pass turned to the receive frequency, then
// turned by the oscillator's phase at the newest sample. For a steady frequency that
// is the same sum as mixing each sample as it comes and filtering the baseband, but a
// new frequency applies to the whole window at once: a filter several symbols long
// would otherwise hold audio mixed at the old frequency for its whole length, and
// after a click onto a station mid-over read that mixture as garbage first.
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
  // 0: the channel filter, taps::ChannelFilter(); otherwise the matched filter
  // taps::MatchedPulse(matched_length), whose length must be at least 2
  // (std::invalid_argument naming it otherwise).
  explicit PhaseDemodulator(size_t matched_length = 0);
  // Any real low-pass taps; std::invalid_argument when empty.
  explicit PhaseDemodulator(std::span<const float> taps);

  // The mixing frequency from the next output on, over its whole window (24 bits,
  // freq = word * 8000 / 2^24).
  // The carrier's phase at the window's centre, where the filter reads it, carries on
  // across the change: the oscillator moves by the step times the filter's delay.
  void set_freq_word(uint32_t word) noexcept {
    word &= 0xFFFFFF;
    if (word == word_) return;
    turned_ = false;
    const int64_t step = static_cast<int64_t>(word) - static_cast<int64_t>(word_);
    phase_ = static_cast<uint32_t>(static_cast<int64_t>(phase_) + CentreLead(step)) & 0xFFFFFF;
    word_ = word;
  }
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
  // The oscillator's lead at the newest sample over the window's centre for a word
  // `step`: the step times the filter's delay.
  int64_t CentreLead(int64_t step) const noexcept {
    return step * static_cast<int64_t>(taps_.size() - 1) / 2;
  }
  // The taps turned to word_: tap k back from the newest sample by -k * word_.
  void Turn() noexcept;

  std::vector<float> taps_;    // reversed, so the newest sample meets taps_.back()
  std::vector<float> turn_i_;  // taps_ turned to the receive frequency
  std::vector<float> turn_q_;
  std::vector<float> hist_;    // audio history, twice the filter length
  size_t pos_ = 0;      // next write position in the history
  size_t pending_ = 0;  // input samples since the last output
  uint32_t phase_ = 0;  // 24-bit NCO accumulator
  uint32_t word_ = 0;
  bool turned_ = false;  // turn_i_ / turn_q_ are for word_
};

}  // namespace kavel
