// Brings audio at the rate a file or soundcard has to the modem's 8000 Hz mono, at
// the cost the modem needs rather than a hi-fi resampler's. The channels are mixed
// (their mean), then one polyphase stage converts: a decimator when the rate is a
// whole multiple of 8000 Hz (48000 Hz: 6), a bank of the exact ratio P/Q when it is
// small (44100 Hz: 80/441), and for every other rate (7999 Hz, 44056 Hz) a fine bank
// interpolated between its branches, the time kept exactly. The filter is made for
// what the modem listens to: flat to 3 kHz, at least 70 dB down from 5 kHz, where
// aliases would fold back into 0-3 kHz. (4-5 kHz folds onto 3-4 kHz, which no
// receive frequency uses.) A source slower than 8000 Hz keeps 3/8 of its rate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kavel {

class RateConverter {
 public:
  static constexpr int kMinRate = 1000;     // Hz
  static constexpr int kMaxRate = 1000000;  // Hz
  static constexpr int kMaxChannels = 64;

  // source_rate in [kMinRate, kMaxRate] Hz and channels in [1, kMaxChannels];
  // std::invalid_argument naming the bad argument otherwise.
  RateConverter(int source_rate, int channels);
  ~RateConverter();
  RateConverter(const RateConverter&) = delete;
  RateConverter& operator=(const RateConverter&) = delete;

  int source_rate() const noexcept { return rate_; }
  int channels() const noexcept { return channels_; }

  // Room `out` needs for `in_size` more interleaved input samples.
  size_t max_output(size_t in_size) const noexcept;

  // Consumes all of `in` (interleaved frames, in.size() a multiple of channels())
  // and writes the 8000 Hz mono samples that are complete. Nothing is consumed and
  // 0 returned when in.size() is not whole frames or out is smaller than
  // max_output(in.size()). Returns the number of samples written.
  size_t process(std::span<const float> in, std::span<float> out) noexcept;

  // Back to the state after construction.
  void reset() noexcept;

 private:
  struct Stage;

  int rate_;
  int channels_;
  std::unique_ptr<Stage> stage_;
  std::vector<float> mono_;  // one chunk of input mixed to mono
};

}  // namespace kavel
