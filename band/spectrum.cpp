#include "band/spectrum.h"

#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <numbers>
#include <stdexcept>

namespace kavel::band {
namespace {

void Check(const SpectrumConfig& c) {
  if (!(c.sample_rate > 0) || !std::isfinite(c.sample_rate)) {
    throw std::invalid_argument("sample rate must be a positive number");
  }
  if (c.fft_size < 64 || c.fft_size > (1u << 20)) {
    throw std::invalid_argument("FFT size must be between 64 and 1048576 samples");
  }
  if (c.hop < 1 || c.hop > c.fft_size) {
    throw std::invalid_argument("hop must be between 1 and the FFT size");
  }
  if (!(c.low_hz >= 0) || !std::isfinite(c.low_hz)) {
    throw std::invalid_argument("low frequency must be zero or more");
  }
  if (!(c.high_hz > c.low_hz) || !(c.high_hz <= c.sample_rate / 2)) {
    throw std::invalid_argument(
        "high frequency must be above the low frequency and at most half the sample rate");
  }
  if (!(c.floor_smoothing > 0) || !(c.floor_smoothing <= 1)) {
    throw std::invalid_argument("floor smoothing must be in (0, 1]");
  }
}

}  // namespace

std::mutex& FftwPlannerLock() {
  static std::mutex lock;
  return lock;
}

Spectrum::Spectrum(const SpectrumConfig& config) : config_(config) {
  Check(config_);
  const double bin = bin_hz();
  first_bin_ = static_cast<size_t>(std::ceil(config_.low_hz / bin - 1e-9));
  last_bin_ = static_cast<size_t>(std::floor(config_.high_hz / bin + 1e-9));
  last_bin_ = std::min(last_bin_, config_.fft_size / 2);
  if (last_bin_ < first_bin_) {
    throw std::invalid_argument("frequency range holds no bin at this FFT size");
  }
  const size_t n = config_.fft_size;
  window_.resize(n);
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    // Periodic Hann: overlapping lines at a quarter of the size weigh every sample alike.
    window_[i] =
        static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) /
                                                static_cast<double>(n)));
    sum += window_[i];
  }
  scale_ = 1.0 / (sum * sum);
  history_.assign(n, 0.0f);
  sorted_.resize(bins());
  spare_line_.resize(bins());
  {
    std::lock_guard lock(FftwPlannerLock());
    fft_in_ = fftwf_alloc_real(n);
    auto* out = fftwf_alloc_complex(n / 2 + 1);
    fft_out_ = out;
    if (fft_in_ == nullptr || out == nullptr) throw std::bad_alloc();
    plan_ = fftwf_plan_dft_r2c_1d(static_cast<int>(n), fft_in_, out, FFTW_ESTIMATE);
  }
  if (plan_ == nullptr) throw std::runtime_error("FFTW could not plan the transform");
}

Spectrum::~Spectrum() {
  std::lock_guard lock(FftwPlannerLock());
  if (plan_ != nullptr) fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
  fftwf_free(fft_in_);
  fftwf_free(fft_out_);
}

void Spectrum::reset() noexcept {
  std::fill(history_.begin(), history_.end(), 0.0f);
  write_at_ = 0;
  pending_ = 0;
  floor_ = 0;
  raw_floor_ = 0;
  filled_ = 0;
  dropped_ = 0;
}

size_t Spectrum::process(std::span<const float> in, std::span<float> out,
                         std::span<float> floors) noexcept {
  const size_t width = bins();
  size_t lines = 0;
  for (float s : in) {
    history_[write_at_] = std::isfinite(s) ? s : 0.0f;
    if (++write_at_ == history_.size()) write_at_ = 0;
    if (++pending_ < config_.hop) continue;
    pending_ = 0;
    const bool fits =
        (lines + 1) * width <= out.size() && (floors.empty() || lines < floors.size());
    if (!fits) {
      // The floor still follows the audio so that later lines read the same.
      Transform(spare_line_);
      ++dropped_;
      continue;
    }
    Transform(out.subspan(lines * width, width));
    if (!floors.empty()) floors[lines] = floor_;
    ++lines;
  }
  return lines;
}

void Spectrum::Transform(std::span<float> line) noexcept {
  const size_t n = history_.size();
  // Oldest sample first: the ring starts at the next write position. In two straight
  // runs, the ring's end and then its start, with no division a sample.
  const size_t tail = n - write_at_;
  const float* ring = history_.data();
  const float* window = window_.data();
  for (size_t i = 0; i < tail; ++i) fft_in_[i] = ring[write_at_ + i] * window[i];
  for (size_t i = tail; i < n; ++i) fft_in_[i] = ring[i - tail] * window[i];
  fftwf_execute(static_cast<fftwf_plan>(plan_));
  const auto* bins = static_cast<const fftwf_complex*>(fft_out_);
  const size_t width = line.size();
  for (size_t i = 0; i < width; ++i) {
    const auto& c = bins[first_bin_ + i];
    line[i] = static_cast<float>(
        (static_cast<double>(c[0]) * c[0] + static_cast<double>(c[1]) * c[1]) * scale_);
  }
  const float estimate = static_cast<float>(NoiseFloorOf(line, sorted_));
  raw_floor_ = estimate;
  // Until the window is full of audio each line is louder than the last, so the floor
  // follows each line's own estimate; then it is smoothed.
  if (filled_ < history_.size()) {
    filled_ = std::min(history_.size(), filled_ + config_.hop);
    floor_ = estimate;
  } else {
    floor_ += static_cast<float>(config_.floor_smoothing) * (estimate - floor_);
  }
}

double NoiseFloorOf(std::span<const float> line, std::span<float> scratch) noexcept {
  const size_t n = std::min(line.size(), scratch.size());
  if (n == 0) return 0;
  // Noise alone gives exponentially distributed bin powers. A first guess from the
  // lowest fifth (which ends at -ln 0.8 of the mean), then the mean of the bins under
  // kClip times the guess, corrected for the cut: unlike any rank, that mean does not
  // depend on how much of the band the stations fill, as long as their bins lie above
  // the cut.
  const auto value = [&](size_t i) { return std::isfinite(line[i]) ? line[i] : 0.0f; };
  float least = std::numeric_limits<float>::infinity();  // the smallest value above 0
  float peak = 0;
  bool negative = false;
  for (size_t i = 0; i < n; ++i) {
    const float x = value(i);
    scratch[i] = x;
    if (x > 0) least = std::min(least, x);
    peak = std::max(peak, x);
    negative |= x < 0;
  }
  auto at = scratch.begin() + static_cast<std::ptrdiff_t>(n / 5);
  std::nth_element(scratch.begin(), at, scratch.begin() + static_cast<std::ptrdiff_t>(n));
  double mean = *at / -std::log(0.8);
  constexpr double kClip = 2.0;
  // Mean of an exponential variable cut at c times its mean, against that mean.
  const double kept = 1 - kClip * std::exp(-kClip) / (1 - std::exp(-kClip));
  // Every value is a whole multiple of this: the last bit of the smallest above 0.
  const double quantum = std::isfinite(least) ? std::ldexp(1.0, std::ilogb(least) - 23) : 1.0;
  // The rounds run over the scratch copy (the same values, reordered, all finite).
  const float* v = scratch.data();
  for (int round = 0; round < 8 && mean > 0; ++round) {
    const double cut = kClip * mean;
    double sum = 0;
    size_t count = 0;
    if (!negative && cut * static_cast<double>(n) < 0x1p52 * quantum) {
      // The values under the cut add up to less than 2^53 quanta (2^52 above leaves
      // room for the rounding of cut x n), so every partial sum is exact in a double
      // and the order of adding cannot change the bits. One running sum waits on each
      // addition in turn, and a branch per bin is a coin toss on noise: eight sums
      // side by side, each bin masked in or out, take half the time. (A line whose
      // weakest bin lies some 50 dB under the noise takes the plain loop below.)
      double sums[8] = {};
      uint64_t counts[8] = {};
      size_t i = 0;
      for (; i + 8 <= n; i += 8) {
        for (size_t l = 0; l < 8; ++l) {
          const double x = v[i + l];
          const uint64_t under = -static_cast<uint64_t>(x < cut);  // all ones or zero
          sums[l] += std::bit_cast<double>(std::bit_cast<uint64_t>(x) & under);
          counts[l] -= under;  // all ones is -1
        }
      }
      for (; i < n; ++i) {
        if (v[i] < cut) {
          sums[0] += v[i];
          ++counts[0];
        }
      }
      for (size_t l = 0; l < 8; ++l) {
        sum += sums[l];
        count += counts[l];
      }
    } else {
      for (size_t i = 0; i < n; ++i) {
        if (v[i] < cut) {
          sum += v[i];
          ++count;
        }
      }
    }
    if (count < n / 20) break;  // too few bins to go by: keep the guess
    const double next = sum / static_cast<double>(count) / kept;
    const bool settled = std::fabs(next - mean) < 1e-3 * mean;
    mean = next;
    if (settled) break;
  }
  // A signal with no noise under it (a file made by an encoder, the modem's own
  // transmission heard back) would leave the floor at its faint keying splatter, and
  // every ripple of that would read as a station: nothing more than 70 dB under the
  // strongest bin counts, which is past what a 16-bit recording holds anyway.
  constexpr double kDynamicRange = 1e-7;
  mean = std::max(mean, peak * kDynamicRange);
  return std::isfinite(mean) ? mean : 0;
}

double InterpolatePeak(std::span<const float> power, size_t k) noexcept {
  if (k == 0 || k + 1 >= power.size()) return static_cast<double>(k);
  constexpr double kTiny = 1e-30;
  const double a = std::log(std::max<double>(power[k - 1], kTiny));
  const double b = std::log(std::max<double>(power[k], kTiny));
  const double c = std::log(std::max<double>(power[k + 1], kTiny));
  const double denom = a - 2 * b + c;
  if (!(denom < 0)) return static_cast<double>(k);
  const double offset = 0.5 * (a - c) / denom;
  return static_cast<double>(k) + std::clamp(offset, -0.5, 0.5);
}

}  // namespace kavel::band
