// Mixing, matched filtering and decimation to the baseband samples the symbol
// synchroniser reads. The filter runs only at output instants (one in 16 samples); the
// baseband history is kept twice over so the newest window is always one contiguous
// run for the dot product.
#include "dsp/phase_demodulator.h"

#include <algorithm>
#include <stdexcept>

#include "dsp/dot.h"
#include "dsp/nco.h"
#include "dsp/taps.h"

namespace kavel {

PhaseDemodulator::PhaseDemodulator(size_t matched_length)
    : PhaseDemodulator(std::span<const float>(
          taps::MatchedPulse(matched_length == 0 ? taps::kDefaultMatchedLength : matched_length))) {
}

PhaseDemodulator::PhaseDemodulator(std::span<const float> taps)
    : taps_(taps.rbegin(), taps.rend()) {
  if (taps_.empty()) throw std::invalid_argument("filter taps must not be empty");
  hist_i_.assign(2 * taps_.size(), 0.0f);
  hist_q_.assign(2 * taps_.size(), 0.0f);
}

void PhaseDemodulator::reset() noexcept {
  std::fill(hist_i_.begin(), hist_i_.end(), 0.0f);
  std::fill(hist_q_.begin(), hist_q_.end(), 0.0f);
  pos_ = 0;
  pending_ = 0;
  phase_ = 0;
}

size_t PhaseDemodulator::process(std::span<const float> in,
                                 std::span<std::complex<float>> out) noexcept {
  if (out.size() < max_output(in.size())) return 0;
  const float* cos_table = nco::CosTable();
  constexpr uint32_t kQuarter = 1u << 22;
  const size_t n_taps = taps_.size();
  const float* h = taps_.data();
  size_t written = 0;
  for (float x : in) {
    // The conjugate of the usual down-mix: a carrier above the NCO then turns the
    // baseband phase backwards, the sense the terminal's frequency control expects.
    const float i = x * cos_table[phase_ >> nco::kTableShift];
    const float q = x * cos_table[((phase_ - kQuarter) & nco::kPhaseMask) >> nco::kTableShift];
    phase_ = nco::Step(phase_, word_);
    hist_i_[pos_] = i;
    hist_i_[pos_ + n_taps] = i;
    hist_q_[pos_] = q;
    hist_q_[pos_ + n_taps] = q;
    pos_ = pos_ + 1 == n_taps ? 0 : pos_ + 1;
    if (++pending_ < kAudioSamplesPerPhaseSample) continue;
    pending_ = 0;
    // Oldest first: the window is hist[pos_ .. pos_ + n_taps).
    const float* wi = hist_i_.data() + pos_;
    const float* wq = hist_q_.data() + pos_;
    out[written++] = {Dot(h, wi, n_taps), Dot(h, wq, n_taps)};
  }
  return written;
}

}  // namespace kavel
