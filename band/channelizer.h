// The band's one receive front end. Every channel of the bank needs the same thing the
// modem's demodulator makes: its station mixed to baseband, through a receive filter,
// one sample every 16 audio samples. Done per channel that is a mixer and a filter of
// up to 1536 taps each, most of the bank's time; here the passband is transformed once
// (overlap-save, 2048-point FFT every 512 samples, 3.9 Hz bins) and each channel takes
// from it only the 128 bins around its station (500 Hz, its own output rate), weighs
// them with its filter's response centred on the station and turns them back with a
// 128-point inverse FFT: the filtered baseband at the modem's phase-sample rate,
// shifted by a whole number of bins. A fine mixer at that rate takes out the rest of
// the offset, so the receive frequency still moves by the frequency word's steps.
//
// A channel's filter is any symmetric one up to 1537 taps long (the main receiver's
// channel filter, or the matched pulse), with the same response within +-250 Hz of the
// station; beyond that, where the decimating filter would fold its far sidelobes back
// in, the bins are left out, so the channel is at least as selective.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "link/contract.h"

namespace kavel::band {

class Channelizer {
 public:
  static constexpr size_t kFftSize = 2048;
  static constexpr size_t kHop = 512;  // audio samples a frame
  static constexpr size_t kBins = kFftSize / 2 + 1;
  // Baseband samples a frame gives each channel, and the bins a channel takes.
  static constexpr size_t kFrameOutputs = kHop / kAudioSamplesPerPhaseSample;
  static constexpr size_t kChannelBins = kFftSize / kAudioSamplesPerPhaseSample;
  static constexpr double kBinHz = static_cast<double>(kModemSampleRate) / kFftSize;

  // Keeps the latest `frames_kept` frames (>= 1) for channels that start late and run
  // over the audio just past.
  explicit Channelizer(size_t frames_kept = 1);
  ~Channelizer();
  Channelizer(const Channelizer&) = delete;
  Channelizer& operator=(const Channelizer&) = delete;

  // One hop of audio (kHop samples, else nothing is done): transforms the latest
  // kFftSize samples into the next frame.
  void Push(std::span<const float> hop) noexcept;

  // The longest filter a channel may use: it must end within the part of each block
  // that is thrown away.
  static constexpr size_t kMaxFilterTaps = kFftSize - kHop + 1;

  // Frames made since construction or reset(); frame f's outputs are the baseband at
  // audio samples 512 f + 16 s, s = 0..31.
  uint64_t frames() const noexcept { return frames_; }
  // How many of the latest frames can still be read.
  size_t frames_kept() const noexcept {
    return static_cast<size_t>(std::min<uint64_t>(frames_, ring_frames_));
  }
  // Bin k (0..kBins-1) of frame f, one of the frames kept.
  const std::complex<float>* Frame(uint64_t f) const noexcept {
    return ring_.data() + (f % ring_frames_) * kBins;
  }

  // The shared inverse transform of kChannelBins points, in place on `data`, which
  // must come from AllocateBins().
  void Inverse(std::complex<float>* data) const noexcept;
  static std::complex<float>* AllocateBins();
  static void FreeBins(std::complex<float>* data) noexcept;

  // Back to the state of a new Channelizer.
  void reset() noexcept;

  // Memory it holds, in bytes.
  size_t memory_bytes() const noexcept;

 private:
  size_t ring_frames_;
  std::vector<std::complex<float>> ring_;
  std::vector<float> history_;  // the last kHop samples
  float* fft_in_ = nullptr;
  std::complex<float>* fft_out_ = nullptr;
  void* forward_ = nullptr;  // fftwf_plan
  void* inverse_ = nullptr;  // fftwf_plan, kChannelBins points in place
  uint64_t frames_ = 0;
};

// A channel's receive filter as the channels use it: symmetric taps have a real
// response times the delay of half the filter, and that response is tabulated once
// over the span a channel takes (+-260 Hz, every 0.1 Hz), so that a channel whose
// frequency moves reads its 128 weights from the table rather than summing the taps
// for each (linear interpolation there is within -60 dB of the sum for a filter of
// 1536 taps, whose response changes over some 5 Hz).
class ReceiveFilter {
 public:
  // taps symmetric, 1..Channelizer::kMaxFilterTaps (else std::invalid_argument).
  explicit ReceiveFilter(std::span<const float> taps);

  // The real response at `hz` from the centre (0 beyond the table).
  double Amplitude(double hz) const noexcept;
  // Half the filter's length less one sample: its delay.
  double middle() const noexcept { return middle_; }

  size_t memory_bytes() const noexcept { return sizeof(*this) + table_.capacity() * sizeof(double); }

 private:
  static constexpr double kStepHz = 0.1;
  std::vector<double> table_;  // the response at 0, kStepHz, 2 kStepHz, ...
  double middle_ = 0;
};

// One channel's share of the front end: its bins of each frame, filtered, turned back
// and mixed the rest of the way to baseband. The phase and the sense are the modem's
// demodulator's: a carrier above the receive frequency turns the phase backwards.
class ChannelTap {
 public:
  // freq_word as the modem's (24 bits). Neither source nor filter is owned: both must
  // outlive the tap (a bank's channels share one filter).
  ChannelTap(const Channelizer* source, uint32_t freq_word, const ReceiveFilter* filter);
  ~ChannelTap();
  ChannelTap(const ChannelTap&) = delete;
  ChannelTap& operator=(const ChannelTap&) = delete;

  // The mixing frequency from the next output on; the filter follows once the word
  // has moved far enough from where it is centred to matter.
  void set_freq_word(uint32_t word) noexcept { word_ = word & 0xFFFFFF; }
  uint32_t freq_word() const noexcept { return word_; }

  // Takes frame f (one the source still keeps); Next() then hands out its outputs.
  void Load(uint64_t f) noexcept;
  // Outputs of the frame loaded not yet handed out.
  size_t available() const noexcept { return Channelizer::kFrameOutputs - next_; }
  // The next baseband sample, mixed with the current word.
  std::complex<float> Next() noexcept;

  // Memory it holds, in bytes.
  size_t memory_bytes() const noexcept {
    return sizeof(*this) +
           (weights_.capacity() + Channelizer::kChannelBins) * sizeof(std::complex<float>);
  }

 private:
  void Centre(double hz) noexcept;

  const Channelizer* source_;
  const ReceiveFilter* filter_;
  double filter_hz_ = -1e9;     // where the weights are centred
  long centre_bin_ = 0;         // the whole bins the inverse transform shifts by
  std::vector<std::complex<float>> weights_;  // per bin, centre_bin_ - 32 ..
  std::complex<float>* work_;   // the inverse transform's bins, then its outputs
  size_t next_ = Channelizer::kFrameOutputs;
  uint32_t word_;
  uint32_t phase_ = 0;  // the full mixer's phase, 24 bits a turn, at the next output
};

}  // namespace kavel::band
