// Mixing, filtering and decimation to the baseband samples the symbol synchroniser
// reads. The filter runs only at output instants (one in 16 samples); the audio
// history is kept twice over so the newest window is always one contiguous run for
// the dot products.
#include "dsp/phase_demodulator.h"

#include <algorithm>
#include <stdexcept>

#include "dsp/dot.h"
#include "dsp/nco.h"
#include "dsp/taps.h"

namespace kavel {

PhaseDemodulator::PhaseDemodulator(size_t matched_length)
    : PhaseDemodulator(std::span<const float>(
          matched_length == 0 ? taps::ChannelFilter() : taps::MatchedPulse(matched_length))) {
}

PhaseDemodulator::PhaseDemodulator(std::span<const float> taps)
    : taps_(taps.rbegin(), taps.rend()) {
  if (taps_.empty()) throw std::invalid_argument("filter taps must not be empty");
  turn_i_.assign(taps_.size(), 0.0f);
  turn_q_.assign(taps_.size(), 0.0f);
  hist_.assign(2 * taps_.size(), 0.0f);
}

void PhaseDemodulator::reset() noexcept {
  std::fill(hist_.begin(), hist_.end(), 0.0f);
  pos_ = 0;
  pending_ = 0;
  // As one tuned to word_ from the start.
  phase_ = static_cast<uint32_t>(CentreLead(word_)) & 0xFFFFFF;
}

void PhaseDemodulator::Turn() noexcept {
  const float* cos_table = nco::CosTable();
  constexpr uint32_t kQuarter = 1u << 22;
  const size_t n = taps_.size();
  // The sample k back from the newest was mixed k words of phase earlier.
  uint32_t back = 0;
  for (size_t k = 0; k < n; ++k) {
    const size_t m = n - 1 - k;
    const uint32_t a = (0u - back) & nco::kPhaseMask;
    turn_i_[m] = taps_[m] * cos_table[a >> nco::kTableShift];
    turn_q_[m] = taps_[m] * cos_table[((a - kQuarter) & nco::kPhaseMask) >> nco::kTableShift];
    back = nco::Step(back, word_);
  }
  turned_ = true;
}

size_t PhaseDemodulator::process(std::span<const float> in,
                                 std::span<std::complex<float>> out) noexcept {
  if (out.size() < max_output(in.size())) return 0;
  const float* cos_table = nco::CosTable();
  constexpr uint32_t kQuarter = 1u << 22;
  const size_t n_taps = taps_.size();
  size_t written = 0;
  for (float x : in) {
    // The oscillator's phase at this sample, the newest in the window.
    const uint32_t newest = phase_;
    phase_ = nco::Step(phase_, word_);
    hist_[pos_] = x;
    hist_[pos_ + n_taps] = x;
    pos_ = pos_ + 1 == n_taps ? 0 : pos_ + 1;
    if (++pending_ < kAudioSamplesPerPhaseSample) continue;
    pending_ = 0;
    if (!turned_) Turn();
    // Oldest first: the window is hist[pos_ .. pos_ + n_taps).
    const float* w = hist_.data() + pos_;
    const float a = Dot(turn_i_.data(), w, n_taps);
    const float b = Dot(turn_q_.data(), w, n_taps);
    // The conjugate of the usual down-mix: a carrier above the NCO then turns the
    // baseband phase backwards, the sense the terminal's frequency control expects.
    const float c = cos_table[newest >> nco::kTableShift];
    const float s = cos_table[((newest - kQuarter) & nco::kPhaseMask) >> nco::kTableShift];
    out[written++] = {a * c - b * s, a * s + b * c};
  }
  return written;
}

}  // namespace kavel
