// The band's spectrum for the waterfall and the signal finder: 8000 Hz receive audio
// in, lines of power per frequency bin out. A Hann-windowed FFT (FFTW) of 2048
// samples (3.9 Hz bins, fine enough to split the idle sidebands of a BPSK31 carrier
// 31.25 Hz apart) every 512 samples (15.6 lines a second, 75 % overlap), cut to the
// bins between low_hz and high_hz. Power is scaled so that a sine of amplitude A on a
// bin centre reads A^2 / 4. Each line also carries an estimate of the noise floor
// (mean noise power in one bin) so that the picture can set its own level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "link/contract.h"

namespace kavel::band {

struct SpectrumConfig {
  double sample_rate = kModemSampleRate;
  size_t fft_size = 2048;   // samples a transform, at least 64
  size_t hop = 512;         // samples between lines, 1..fft_size
  double low_hz = 100.0;    // lowest frequency kept, >= 0
  double high_hz = 3000.0;  // highest frequency kept, > low_hz and <= sample_rate / 2
  // How fast the noise floor follows a change, per line, in (0, 1]: 0.1 settles in
  // about 2 s at 15.6 lines a second.
  double floor_smoothing = 0.1;
};

class Spectrum {
 public:
  // Throws std::invalid_argument naming the first setting out of range.
  explicit Spectrum(const SpectrumConfig& config = {});
  ~Spectrum();
  Spectrum(const Spectrum&) = delete;
  Spectrum& operator=(const Spectrum&) = delete;

  const SpectrumConfig& config() const noexcept { return config_; }
  // Values in a line: the bins from low_hz to high_hz.
  size_t bins() const noexcept { return last_bin_ - first_bin_ + 1; }
  // Bin spacing in Hz.
  double bin_hz() const noexcept {
    return config_.sample_rate / static_cast<double>(config_.fft_size);
  }
  // Centre frequency in Hz of value i of a line (i may be fractional).
  double frequency(double i) const noexcept {
    return (static_cast<double>(first_bin_) + i) * bin_hz();
  }
  // Index in a line (fractional) of a frequency in Hz.
  double index_of(double hz) const noexcept {
    return hz / bin_hz() - static_cast<double>(first_bin_);
  }
  // Lines a second.
  double line_rate() const noexcept {
    return config_.sample_rate / static_cast<double>(config_.hop);
  }

  // How many lines the next process() of `samples` samples completes.
  size_t lines_for(size_t samples) const noexcept { return (pending_ + samples) / config_.hop; }

  // Takes all of `in` and writes each completed line, bins() values, to `out`, and its
  // noise floor to `floors` when that is not empty. Lines that do not fit in `out` (or
  // `floors`, when given) are counted in lines_dropped(), not written. The first line
  // comes after `hop` samples, over a history of silence. Samples that are not finite
  // count as silence. Returns the number of lines written.
  size_t process(std::span<const float> in, std::span<float> out,
                 std::span<float> floors = {}) noexcept;

  // The noise floor after the latest line (mean noise power in one bin), 0 before it.
  float noise_floor() const noexcept { return floor_; }
  // The latest line's own floor, before smoothing (NoiseFloorOf the line).
  float raw_floor() const noexcept { return raw_floor_; }
  uint64_t lines_dropped() const noexcept { return dropped_; }

  // Back to the state of a new Spectrum.
  void reset() noexcept;

 private:
  void Transform(std::span<float> line) noexcept;

  SpectrumConfig config_;
  size_t first_bin_ = 0;
  size_t last_bin_ = 0;
  std::vector<float> window_;
  std::vector<float> history_;  // the last fft_size samples, as a ring
  size_t write_at_ = 0;         // next slot of history_
  size_t pending_ = 0;          // samples since the last line
  float* fft_in_ = nullptr;
  void* fft_out_ = nullptr;        // fftwf_complex[fft_size / 2 + 1]
  void* plan_ = nullptr;           // fftwf_plan
  double scale_ = 0;               // 1 / (sum of window)^2
  std::vector<float> sorted_;      // scratch for the floor's quantile
  std::vector<float> spare_line_;  // a line with no room in the caller's output
  float floor_ = 0;
  float raw_floor_ = 0;
  size_t filled_ = 0;  // samples of audio in the window, up to fft_size
  uint64_t dropped_ = 0;
};

// The mean noise power of one bin in a line (or in any set of bins of exponentially
// distributed noise power), read from the bins below a cut so that stations filling
// much of the band do not raise it. scratch needs line.size() values.
double NoiseFloorOf(std::span<const float> line, std::span<float> scratch) noexcept;

// The fractional index of the peak around local maximum k of `power` (a line or an
// average of lines), by a parabola through the logarithms of bins k-1, k, k+1: for a
// sine under the Hann window this is within 0.1 Hz (0.03 bins). Returns k at either edge.
double InterpolatePeak(std::span<const float> power, size_t k) noexcept;

// FFTW's planner is not thread-safe (executing a plan is): every plan the band makes or
// destroys is made under this lock.
std::mutex& FftwPlannerLock();

}  // namespace kavel::band
