// Rate converter: one polyphase bank, its filter designed with liquid-dsp.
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
// Where no exact bank is kept: branches enough that they lie at least this close
// together (2.048 MHz, 256 branches at 8000 Hz), where interpolating between two
// misses a 3 kHz tone by less than -95 dB; no fewer than 2 and no more than 256, or
// a slow source's prototype grows with no gain.
constexpr double kInterpolatedSpacingHz = 2048000;
constexpr unsigned kMaxInterpolatedBank = 256;
unsigned InterpolatedBranches(int rate) {
  const double wanted = std::ceil(kInterpolatedSpacingHz / rate);
  return static_cast<unsigned>(std::clamp(wanted, 2.0, double{kMaxInterpolatedBank}));
}
constexpr size_t kChunk = 4096;  // frames mixed at a time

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
  // liquid-dsp answers a design it refuses with lines of its own on standard error
  // and carries on; none may reach the operator, so its limits are checked here.
  if (!(fc > 0.0f && fc < 0.5f) || length == 0) {
    throw std::invalid_argument("no filter for a cutoff of " + std::to_string(fc) +
                                " of the design rate");
  }
  liquid_firdes_kaiser(static_cast<unsigned>(length), fc, kStopbandDb, 0.0f, h.data());
  const double sum = std::accumulate(h.begin(), h.end(), 0.0);
  for (float& t : h) t = static_cast<float>(t * gain / sum);
  return h;
}

// Taps a Kaiser filter needs for the edges at `design_rate`.
size_t TapsFor(double design_rate, Edges e) {
  const float df = static_cast<float>((e.stop - e.pass) / design_rate);
  if (!(df > 0.0f && df <= 0.5f)) {  // as for LowPass
    throw std::invalid_argument("no filter for a transition band of " + std::to_string(df) +
                                " of the design rate");
  }
  return estimate_req_filter_len(df, kStopbandDb);
}

}  // namespace

// A polyphase filter bank from `rate` to 8000 Hz, P/Q being the exact ratio in
// lowest terms. Output n is the signal at the time of input sample n Q / P, as a
// recording made at 8000 Hz would have it: the prototype's delay is a whole number
// L of input samples, so output n is taken over the input up to sample
// floor(n Q / P) + L, from the branch for the fraction (n Q mod P) / P. When P is
// small the bank has a branch for every fraction (a plain decimator when P is 1);
// otherwise (a card's clock a little off 8000 Hz, 44056 Hz) it has fewer branches,
// and the output is interpolated between the two nearest, which with a bank this
// fine costs the band nothing measurable. The time is kept exactly in whole
// numbers either way, so no rate drifts over an hour's recording. liquid-dsp's own
// decimator and resamplers compute much the same, but at about a third of the speed
// of this loop (their dot product is built without SIMD in the distribution's
// package), and its arbitrary-rate one refuses the filter a rate just below
// 8000 Hz needs.
class Polyphase {
 public:
  Polyphase(int rate, unsigned interp, unsigned decim)
      : p_(interp),
        q_(decim),
        branches_(interp <= kMaxExactInterp ? interp : InterpolatedBranches(rate)) {
    const Edges edges = EdgesFor(rate);
    const double design_rate = static_cast<double>(rate) * static_cast<double>(branches_);
    // A linear-phase prototype delays by (length - 1) / 2 samples of the design rate;
    // a length of 2 B L + 1 makes that L whole input samples.
    const size_t wanted = TapsFor(design_rate, edges);
    lookahead_ = std::max<size_t>(1, (wanted + 2 * branches_ - 2) / (2 * branches_));
    const size_t length = 2 * branches_ * lookahead_ + 1;
    // Taps per branch, a whole number of SIMD lanes; beyond the look-ahead and a
    // step between outputs, so the history always reaches back far enough.
    const size_t step = decim / interp + 1;
    const size_t needed =
        std::max({(length + branches_ - 1) / branches_, step + 1, lookahead_ + 1});
    k_ = (needed + kDotLanes - 1) / kDotLanes * kDotLanes;
    std::vector<float> h = LowPass(length, design_rate, edges, static_cast<double>(branches_));
    // Branch b holds h[k B + b] for k = 0..K-1, newest-first in h, stored
    // oldest-first. An interpolated bank has one branch more, branch 0 a sample on,
    // to interpolate towards from its last.
    const size_t stored = exact() ? branches_ : branches_ + 1;
    h.resize(k_ * branches_ + 1, 0.0f);
    bank_.resize(k_ * stored);
    for (size_t b = 0; b < stored; ++b) {
      for (size_t k = 0; k < k_; ++k) bank_[b * k_ + (k_ - 1 - k)] = h[k * branches_ + b];
    }
    hist_.resize(k_ - 1 + kChunk + 1);
    Reset();
  }

  // Outputs that `count` more input samples complete.
  size_t Outputs(size_t count) const noexcept {
    const size_t ahead = have_ + count;
    if (ahead <= newest_) return 0;
    const size_t r = ahead - newest_;
    return (r * p_ - phase_ + q_ - 1) / q_;
  }

  // Takes in.size() <= kChunk samples; returns outputs written.
  size_t Run(std::span<const float> in, float* out) noexcept {
    std::copy(in.begin(), in.end(), hist_.begin() + static_cast<std::ptrdiff_t>(have_));
    have_ += in.size();
    size_t written = 0;
    while (newest_ < have_) {
      const float* x = hist_.data() + newest_ + 1 - k_;
      if (exact()) {
        out[written++] = Dot(bank_.data() + phase_ * k_, x);
      } else {
        // Where between two branches the fraction falls, in exact whole numbers.
        const size_t at = phase_ * branches_;
        const size_t b = at / p_;
        const float f = static_cast<float>(at % p_) / static_cast<float>(p_);
        const float y0 = Dot(bank_.data() + b * k_, x);
        const float y1 = Dot(bank_.data() + (b + 1) * k_, x);
        out[written++] = y0 + f * (y1 - y0);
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
    newest_ = k_ - 1 + lookahead_;
    phase_ = 0;
  }

 private:
  float Dot(const float* h, const float* x) const noexcept { return kavel::Dot(h, x, k_); }
  bool exact() const noexcept { return branches_ == p_; }

  size_t p_;
  size_t q_;
  size_t branches_;          // B: P, or InterpolatedBranches(rate)
  size_t lookahead_ = 0;     // L: the prototype's delay in input samples
  size_t k_ = 0;             // taps per branch
  std::vector<float> bank_;  // B (or B + 1) branches of K taps
  std::vector<float> hist_;  // input, oldest first; K - 1 samples of history lead
  size_t have_ = 0;          // samples in hist_
  size_t newest_ = 0;        // index in hist_ of the next output's newest sample
  size_t phase_ = 0;         // the next output's fraction, in 1/P
};

// A copy at 8000 Hz; the polyphase bank otherwise.
struct RateConverter::Stage {
  std::unique_ptr<Polyphase> polyphase;

  explicit Stage(int rate) {
    if (rate == kTarget) return;
    const unsigned g = std::gcd(static_cast<unsigned>(rate), static_cast<unsigned>(kTarget));
    polyphase = std::make_unique<Polyphase>(rate, kTarget / g, static_cast<unsigned>(rate) / g);
  }

  // Output samples that `count` more input samples complete.
  size_t Outputs(size_t count) const noexcept {
    return polyphase ? polyphase->Outputs(count) : count;
  }

  // Takes in.size() <= kChunk samples; returns outputs written.
  size_t Run(std::span<float> in, float* out) noexcept {
    if (polyphase) return polyphase->Run(in, out);
    std::copy(in.begin(), in.end(), out);
    return in.size();
  }

  void Reset() noexcept {
    if (polyphase) polyphase->Reset();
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
