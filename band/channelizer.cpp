// Overlap-save: frame f transforms audio 512 (f - 3) .. 512 f + 511; a channel's
// inverse transform gives the filtered signal at every 16th of those samples, and the
// last quarter (from sample 1536 of the block on, past a 1537-tap filter's reach into
// the block) is the linear filter's output, free of the transform's wrap-around.
#include "band/channelizer.h"

#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>
#include <new>
#include <numbers>
#include <stdexcept>

#include "band/spectrum.h"
#include "dsp/nco.h"

namespace kavel::band {
namespace {

constexpr long kHalfBins = static_cast<long>(Channelizer::kChannelBins / 2);
// The first inverse-transform output that is the linear filter's (block sample 1536).
constexpr size_t kFirstValid = Channelizer::kChannelBins - Channelizer::kFrameOutputs;
// A whole bin turns the phase by 1 / kFftSize of a turn a sample: at a 24-bit phase,
// 16 samples (one output) are 2^28 / kFftSize.
constexpr int kBinPhaseShift = 28 - std::countr_zero(Channelizer::kFftSize);
static_assert(std::has_single_bit(Channelizer::kFftSize));
// How far the receive frequency may move from the filter's centre before the weights
// follow: a tenth of a hertz against a main lobe 40 Hz wide costs nothing.
constexpr double kRecentreHz = 0.5;

}  // namespace

Channelizer::Channelizer(size_t frames_kept)
    : ring_frames_(std::max<size_t>(1, frames_kept)),
      ring_(ring_frames_ * kBins),
      history_(kFftSize - kHop, 0.0f) {
  std::lock_guard lock(FftwPlannerLock());
  fft_in_ = fftwf_alloc_real(kFftSize);
  fft_out_ = reinterpret_cast<std::complex<float>*>(fftwf_alloc_complex(kBins));
  auto* scratch = AllocateBins();
  if (fft_in_ == nullptr || fft_out_ == nullptr || scratch == nullptr) {
    fftwf_free(fft_in_);
    fftwf_free(fft_out_);
    FreeBins(scratch);
    throw std::bad_alloc();
  }
  forward_ = fftwf_plan_dft_r2c_1d(static_cast<int>(kFftSize), fft_in_,
                                   reinterpret_cast<fftwf_complex*>(fft_out_), FFTW_ESTIMATE);
  auto* data = reinterpret_cast<fftwf_complex*>(scratch);
  inverse_ = fftwf_plan_dft_1d(static_cast<int>(kChannelBins), data, data, FFTW_BACKWARD,
                               FFTW_ESTIMATE);
  fftwf_free(scratch);
  if (forward_ == nullptr || inverse_ == nullptr)
    throw std::runtime_error("FFTW could not plan the channelizer's transforms");
}

Channelizer::~Channelizer() {
  std::lock_guard lock(FftwPlannerLock());
  if (forward_ != nullptr) fftwf_destroy_plan(static_cast<fftwf_plan>(forward_));
  if (inverse_ != nullptr) fftwf_destroy_plan(static_cast<fftwf_plan>(inverse_));
  fftwf_free(fft_in_);
  fftwf_free(fft_out_);
}

std::complex<float>* Channelizer::AllocateBins() {
  return reinterpret_cast<std::complex<float>*>(fftwf_alloc_complex(kChannelBins));
}

void Channelizer::FreeBins(std::complex<float>* data) noexcept { fftwf_free(data); }

void Channelizer::Push(std::span<const float> hop) noexcept {
  if (hop.size() != kHop) return;
  std::copy(history_.begin(), history_.end(), fft_in_);
  constexpr size_t kKept = kFftSize - kHop;
  for (size_t i = 0; i < kHop; ++i) fft_in_[kKept + i] = std::isfinite(hop[i]) ? hop[i] : 0.0f;
  std::copy(fft_in_ + kHop, fft_in_ + kFftSize, history_.begin());
  fftwf_execute(static_cast<fftwf_plan>(forward_));
  std::copy(fft_out_, fft_out_ + kBins, ring_.begin() + static_cast<ptrdiff_t>(
                                                          (frames_ % ring_frames_) * kBins));
  ++frames_;
}

void Channelizer::Inverse(std::complex<float>* data) const noexcept {
  auto* d = reinterpret_cast<fftwf_complex*>(data);
  fftwf_execute_dft(static_cast<fftwf_plan>(inverse_), d, d);
}

void Channelizer::reset() noexcept {
  std::fill(ring_.begin(), ring_.end(), std::complex<float>{});
  std::fill(history_.begin(), history_.end(), 0.0f);
  frames_ = 0;
}

size_t Channelizer::memory_bytes() const noexcept {
  return sizeof(*this) + ring_.capacity() * sizeof(ring_[0]) +
         history_.capacity() * sizeof(float) + kFftSize * sizeof(float) +
         kBins * sizeof(std::complex<float>);
}

ReceiveFilter::ReceiveFilter(std::span<const float> taps) {
  if (taps.empty() || taps.size() > Channelizer::kMaxFilterTaps)
    throw std::invalid_argument("receive filter longer than the channelizer's overlap");
  const size_t n = taps.size();
  middle_ = (static_cast<double>(n) - 1) / 2;
  // Past the farthest bin a channel takes from its centre, and a step more.
  constexpr double kReachHz = (kHalfBins + 1) * Channelizer::kBinHz + 2 * kStepHz;
  table_.resize(static_cast<size_t>(std::ceil(kReachHz / kStepHz)) + 1);
  for (size_t i = 0; i < table_.size(); ++i) {
    const double nu = static_cast<double>(i) * kStepHz / kModemSampleRate;
    // cos(2 pi nu (m - middle)) by turning a phasor a step at a time.
    const double step = 2 * std::numbers::pi * nu;
    const std::complex<double> turn = std::polar(1.0, step);
    std::complex<double> at = std::polar(1.0, -step * middle_);
    double a = 0;
    for (size_t m = 0; m < n / 2; ++m) {
      a += static_cast<double>(taps[m]) * at.real();
      at *= turn;
    }
    a *= 2;
    if (n % 2 == 1) a += static_cast<double>(taps[n / 2]);
    table_[i] = a;
  }
}

double ReceiveFilter::Amplitude(double hz) const noexcept {
  const double at = std::fabs(hz) / kStepHz;
  const size_t i = static_cast<size_t>(at);
  if (i + 1 >= table_.size()) return 0;
  const double part = at - static_cast<double>(i);
  return table_[i] + part * (table_[i + 1] - table_[i]);
}

ChannelTap::ChannelTap(const Channelizer* source, uint32_t freq_word, const ReceiveFilter* filter)
    : source_(source),
      filter_(filter),
      weights_(Channelizer::kChannelBins),
      word_(freq_word & 0xFFFFFF) {
  work_ = Channelizer::AllocateBins();
  if (work_ == nullptr) throw std::bad_alloc();
}

ChannelTap::~ChannelTap() { Channelizer::FreeBins(work_); }

void ChannelTap::Centre(double hz) noexcept {
  filter_hz_ = hz;
  centre_bin_ = std::lround(hz / Channelizer::kBinHz);
  // The filter shifted up to the station, h[m] e^{j 2 pi f m}: its response at bin k is
  // the filter's at k's distance from the station, a real amplitude times the delay of
  // half the filter.
  const double middle = filter_->middle();
  for (long j = -kHalfBins; j < kHalfBins; ++j) {
    const double off_hz = static_cast<double>(centre_bin_ + j) * Channelizer::kBinHz - hz;
    const double nu = off_hz / kModemSampleRate;
    // The inverse transform is not scaled: its 1 / N goes in here.
    const std::complex<double> w =
        std::polar(filter_->Amplitude(off_hz) / static_cast<double>(Channelizer::kFftSize),
                   -std::numbers::pi * nu * 2 * middle);
    weights_[static_cast<size_t>(j + kHalfBins)] = std::complex<float>(w);
  }
}

void ChannelTap::Load(uint64_t f) noexcept {
  const double hz = nco::WordToHz(word_);
  if (std::fabs(hz - filter_hz_) > kRecentreHz) Centre(hz);
  const std::complex<float>* x = source_->Frame(f);
  constexpr long kFft = static_cast<long>(Channelizer::kFftSize);
  constexpr long kLast = static_cast<long>(Channelizer::kBins) - 1;
  for (long j = -kHalfBins; j < kHalfBins; ++j) {
    // Bins outside 0..N/2 are the mirror images of a real signal's.
    const long k = centre_bin_ + j;
    std::complex<float> v;
    if (k < 0) {
      v = std::conj(x[-k]);
    } else if (k > kLast) {
      v = k < kFft ? std::conj(x[kFft - k]) : std::complex<float>{};
    } else {
      v = x[k];
    }
    work_[static_cast<size_t>(j) & (Channelizer::kChannelBins - 1)] =
        v * weights_[static_cast<size_t>(j + kHalfBins)];
  }
  source_->Inverse(work_);
  next_ = 0;
}

std::complex<float> ChannelTap::Next() noexcept {
  if (next_ >= Channelizer::kFrameOutputs) return {};
  const size_t s = kFirstValid + next_++;
  // The inverse transform has shifted by centre_bin_ bins, whose phase at block sample
  // 16 s is centre_bin_ * 16 s / kFftSize of a turn; the mixer takes the rest.
  const uint32_t coarse =
      static_cast<uint32_t>(static_cast<uint64_t>(centre_bin_ & 0xFFFFFF) * s << kBinPhaseShift) &
      nco::kPhaseMask;
  const uint32_t rest = (phase_ - coarse) & nco::kPhaseMask;
  phase_ = (phase_ + word_ * static_cast<uint32_t>(kAudioSamplesPerPhaseSample)) & nco::kPhaseMask;
  const float* table = nco::CosTable();
  constexpr uint32_t kQuarter = 1u << 22;
  const std::complex<float> turn(
      table[rest >> nco::kTableShift],
      -table[((rest - kQuarter) & nco::kPhaseMask) >> nco::kTableShift]);
  // The conjugate, for the demodulator's sense.
  return std::conj(work_[s] * turn);
}

}  // namespace kavel::band
