// Rate converter over liquid-dsp's decimator and resamplers.
#include "dsp/rate_converter.h"

#include <liquid/liquid.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>

#include "dsp/dot.h"
#include "link/contract.h"

namespace kavel {
namespace {

constexpr int kTarget = kModemSampleRate;
constexpr float kStopbandDb = 80;          // 10 dB beyond the 70 the modem needs
constexpr unsigned kMaxExactInterp = 320;  // 11025 Hz needs 320; beyond, the bank grows large
constexpr unsigned kArbitraryBank = 256;   // filters in the arbitrary resampler's bank
constexpr size_t kChunk = 4096;            // frames mixed at a time

// The band edges in Hz: flat to `pass`, stopped from `stop`. For a source slower
// than 8000 Hz the band it can carry is narrower, and its images start lower.
struct Edges {
  double pass;
  double stop;
};
Edges EdgesFor(int rate) {
  const double narrowest = std::min(rate, kTarget);
  const double pass = std::min(3000.0, 0.375 * narrowest);
  const double stop = std::min(5000.0, narrowest - pass);
  return {pass, stop};
}

// A Kaiser low-pass of `length` taps at `design_rate`, cut between the edges, with
// its taps summing to `gain`.
std::vector<float> LowPass(size_t length, double design_rate, Edges e, double gain) {
  std::vector<float> h(length);
  const float fc = static_cast<float>((e.pass + e.stop) / 2 / design_rate);
  liquid_firdes_kaiser(static_cast<unsigned>(length), fc, kStopbandDb, 0.0f, h.data());
  const double sum = std::accumulate(h.begin(), h.end(), 0.0);
  for (float& t : h) t = static_cast<float>(t * gain / sum);
  return h;
}

// Taps a Kaiser filter needs for the edges at `design_rate`.
size_t TapsFor(double design_rate, Edges e) {
  const float df = static_cast<float>((e.stop - e.pass) / design_rate);
  return estimate_req_filter_len(df, kStopbandDb);
}

}  // namespace

// A polyphase filter bank from `rate` to 8000 Hz by the exact ratio P/Q (a plain
// decimator when P is 1). Output n is branch (n Q mod P) of the prototype over the
// input up to sample floor(n Q / P). liquid-dsp's own decimator and rational
// resampler compute the same, but at about a third of the speed of this loop
// (their dot product is built without SIMD in the distribution's package); at
// 48000 Hz they alone would cost three times the whole 8000 Hz receive chain.
class Polyphase {
 public:
  Polyphase(int rate, unsigned interp, unsigned decim) : p_(interp), q_(decim) {
    const Edges edges = EdgesFor(rate);
    const double design_rate = static_cast<double>(rate) * interp;
    // A linear-phase prototype delays by (length - 1) / 2 samples of the design rate;
    // a length of 2 Q D + 1 makes that D whole output samples, which are then dropped,
    // so output sample n is the signal at the time of input sample n Q / P, as a
    // recording made at 8000 Hz would have it.
    const size_t wanted = TapsFor(design_rate, edges);
    skip_after_reset_ = std::max<size_t>(1, (wanted + 2 * q_ - 2) / (2 * q_));
    const size_t length = 2 * q_ * skip_after_reset_ + 1;
    // Taps per branch, a whole number of SIMD lanes; at least a step between
    // outputs, so the history always reaches back far enough.
    const size_t needed = std::max<size_t>((length + p_ - 1) / p_, decim / interp + 1);
    k_ = (needed + kDotLanes - 1) / kDotLanes * kDotLanes;
    std::vector<float> h = LowPass(length, design_rate, edges, interp);
    h.resize(k_ * p_, 0.0f);
    // Branch b holds h[k P + b] for k = 0..K-1, newest-first in h, stored oldest-first.
    bank_.resize(k_ * p_);
    for (size_t b = 0; b < p_; ++b) {
      for (size_t k = 0; k < k_; ++k) bank_[b * k_ + (k_ - 1 - k)] = h[k * p_ + b];
    }
    hist_.resize(k_ - 1 + kChunk + 1);
    Reset();
  }

  // Outputs that `count` more input samples complete.
  size_t Outputs(size_t count) const noexcept {
    const size_t ahead = have_ + count;
    if (ahead <= newest_) return 0;
    const size_t r = ahead - newest_;
    const size_t complete = (r * p_ - phase_ + q_ - 1) / q_;
    return complete > skip_ ? complete - skip_ : 0;
  }

  // Takes in.size() <= kChunk samples; returns outputs written.
  size_t Run(std::span<const float> in, float* out) noexcept {
    std::copy(in.begin(), in.end(), hist_.begin() + static_cast<std::ptrdiff_t>(have_));
    have_ += in.size();
    size_t written = 0;
    while (newest_ < have_) {
      if (skip_ > 0) {
        --skip_;
      } else {
        out[written++] = Dot(bank_.data() + phase_ * k_, hist_.data() + newest_ + 1 - k_);
      }
      phase_ += q_;
      newest_ += phase_ / p_;
      phase_ %= p_;
    }
    // Keep what the next output's window reaches back to.
    const size_t keep_from = newest_ + 1 - k_;
    std::copy(hist_.begin() + static_cast<std::ptrdiff_t>(keep_from),
              hist_.begin() + static_cast<std::ptrdiff_t>(have_), hist_.begin());
    have_ -= keep_from;
    newest_ -= keep_from;
    return written;
  }

  void Reset() noexcept {
    std::fill(hist_.begin(), hist_.end(), 0.0f);
    have_ = k_ - 1;  // silence before the first sample
    newest_ = k_ - 1;
    phase_ = 0;
    skip_ = skip_after_reset_;
  }

 private:
  float Dot(const float* h, const float* x) const noexcept { return kavel::Dot(h, x, k_); }

  size_t p_;
  size_t q_;
  size_t k_ = 0;                 // taps per branch
  std::vector<float> bank_;      // P branches of K taps
  std::vector<float> hist_;      // input, oldest first; K - 1 samples of history lead
  size_t have_ = 0;              // samples in hist_
  size_t newest_ = 0;            // index in hist_ of the next output's newest sample
  size_t phase_ = 0;             // the next output's branch
  size_t skip_after_reset_ = 0;  // outputs the filter's delay spans
  size_t skip_ = 0;              // of those, still to drop
};

// One of the three ways from the source rate to 8000 Hz: a copy, the polyphase bank,
// or for a rate with no small exact ratio liquid-dsp's arbitrary resampler (rare
// rates, where its cost does not matter).
struct RateConverter::Stage {
  std::unique_ptr<Polyphase> polyphase;
  resamp_rrrf arbitrary = nullptr;

  ~Stage() {
    if (arbitrary) resamp_rrrf_destroy(arbitrary);
  }

  explicit Stage(int rate) {
    if (rate == kTarget) return;
    const unsigned g = std::gcd(static_cast<unsigned>(rate), static_cast<unsigned>(kTarget));
    const unsigned interp = kTarget / g;
    const unsigned decim = static_cast<unsigned>(rate) / g;
    if (interp <= kMaxExactInterp) {
      polyphase = std::make_unique<Polyphase>(rate, interp, decim);
      return;
    }
    const Edges edges = EdgesFor(rate);
    const float ratio = static_cast<float>(static_cast<double>(kTarget) / rate);
    const unsigned m = static_cast<unsigned>((TapsFor(rate, edges) + 1) / 2);
    const float fc = static_cast<float>((edges.pass + edges.stop) / 2 / rate);
    arbitrary = resamp_rrrf_create(ratio, m, fc, kStopbandDb, kArbitraryBank);
  }

  // Output samples that `count` more input samples complete.
  size_t Outputs(size_t count) const noexcept {
    if (polyphase) return polyphase->Outputs(count);
    if (arbitrary) return resamp_rrrf_get_num_output(arbitrary, static_cast<unsigned>(count));
    return count;
  }

  // Takes in.size() <= kChunk samples; returns outputs written.
  size_t Run(std::span<float> in, float* out) noexcept {
    if (polyphase) return polyphase->Run(in, out);
    if (arbitrary) {
      unsigned written = 0;
      resamp_rrrf_execute_block(arbitrary, in.data(), static_cast<unsigned>(in.size()), out,
                                &written);
      return written;
    }
    std::copy(in.begin(), in.end(), out);
    return in.size();
  }

  void Reset() noexcept {
    if (polyphase) polyphase->Reset();
    if (arbitrary) resamp_rrrf_reset(arbitrary);
  }
};

RateConverter::RateConverter(int source_rate, int channels)
    : rate_(source_rate), channels_(channels) {
  if (source_rate < kMinRate || source_rate > kMaxRate) {
    throw std::invalid_argument("source_rate " + std::to_string(source_rate) + " Hz is outside " +
                                std::to_string(kMinRate) + ".." + std::to_string(kMaxRate));
  }
  if (channels < 1 || channels > kMaxChannels) {
    throw std::invalid_argument("channels " + std::to_string(channels) + " is outside 1.." +
                                std::to_string(kMaxChannels));
  }
  stage_ = std::make_unique<Stage>(source_rate);
  mono_.resize(kChunk);
}

RateConverter::~RateConverter() = default;

size_t RateConverter::max_output(size_t in_size) const noexcept {
  return stage_->Outputs(in_size / static_cast<size_t>(channels_));
}

size_t RateConverter::process(std::span<const float> in, std::span<float> out) noexcept {
  const size_t ch = static_cast<size_t>(channels_);
  if (in.size() % ch != 0 || out.size() < max_output(in.size())) return 0;
  const float scale = 1.0f / static_cast<float>(ch);
  size_t written = 0;
  const size_t frames = in.size() / ch;
  for (size_t frame = 0; frame < frames;) {
    const size_t take = std::min(kChunk, frames - frame);
    const float* src = in.data() + frame * ch;
    if (ch == 1) {
      std::copy_n(src, take, mono_.data());
    } else if (ch == 2) {  // the usual case, in a loop the compiler vectorises
      for (size_t f = 0; f < take; ++f) mono_[f] = (src[2 * f] + src[2 * f + 1]) * 0.5f;
    } else {
      for (size_t f = 0; f < take; ++f) {
        float sum = 0;
        for (size_t c = 0; c < ch; ++c) sum += src[f * ch + c];
        mono_[f] = sum * scale;
      }
    }
    written += stage_->Run(std::span<float>(mono_.data(), take), out.data() + written);
    frame += take;
  }
  return written;
}

void RateConverter::reset() noexcept { stage_->Reset(); }

}  // namespace kavel
