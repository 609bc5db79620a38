// WAV input and output through libsndfile, with libsamplerate bringing any rate to
// the modem's 8000 Hz. Every failure becomes one line naming the file; only regular
// files are opened (for writing too), so a FIFO or device name can block neither the
// reader nor the writer, and the file checked is the file read.
#include "modem/wav_file.h"

#include <fcntl.h>
#include <samplerate.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "modem/dsp_nco.h"
#include "platform/quote.h"
#include "platform/regular_file.h"

namespace kavel {
namespace {

constexpr size_t kFramesPerRead = 4096;
constexpr size_t kSamplesPerWrite = 4096;

// Full scale as the reader divides it back out: a sample read is value / 32768.
constexpr float kPcm16Scale = 32768.0f;

// libsndfile's own float-to-16-bit conversion (with clipping on) rounds toward
// minus infinity, which puts a DC offset and even harmonics on every recording; the
// writer rounds to nearest (halves away from zero) and clips itself.
int16_t ToPcm16(float sample) {
  if (std::isnan(sample)) return 0;
  const float scaled = std::round(sample * kPcm16Scale);
  if (scaled <= -kPcm16Scale) return INT16_MIN;
  if (scaled >= kPcm16Scale) return INT16_MAX;
  return static_cast<int16_t>(scaled);
}

}  // namespace

struct WavReader::Impl {
  int fd = -1;
  SNDFILE* file = nullptr;
  SF_INFO info{};
  SRC_STATE* src = nullptr;
  double ratio = 1.0;
  std::vector<float> interleaved;
  std::vector<float> mono;  // source-rate samples not yet resampled
  size_t mono_at = 0;
  bool at_end = false;

  ~Impl() {
    if (src) src_delete(src);
    if (file) sf_close(file);
    if (fd >= 0) ::close(fd);
  }

  // Refills `mono` from the file; false at the end or on an error (*error set).
  bool Fill(std::string* error) {
    if (at_end) return false;
    interleaved.resize(kFramesPerRead * static_cast<size_t>(info.channels));
    const sf_count_t got = sf_readf_float(file, interleaved.data(), kFramesPerRead);
    if (got <= 0) {
      at_end = true;
      if (sf_error(file) != SF_ERR_NO_ERROR) *error = sf_strerror(file);
      return false;
    }
    mono.resize(static_cast<size_t>(got));
    const size_t ch = static_cast<size_t>(info.channels);
    for (size_t f = 0; f < mono.size(); ++f) {
      float sum = 0;
      for (size_t c = 0; c < ch; ++c) sum += interleaved[f * ch + c];
      mono[f] = sum / static_cast<float>(ch);
    }
    mono_at = 0;
    return true;
  }
};

WavReader::WavReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WavReader::~WavReader() = default;

std::unique_ptr<WavReader> WavReader::Open(const std::string& path, std::string* error) {
  auto impl = std::make_unique<Impl>();
  if (const int code = OpenRegularFile(path, O_RDONLY, &impl->fd); code != 0) {
    *error = OpenFailureReason(path, code);
    return nullptr;
  }
  const std::string name = QuoteForMessage(path);
  impl->file = sf_open_fd(impl->fd, SFM_READ, &impl->info, SF_FALSE);
  if (!impl->file) {
    *error = name + ": not a readable WAV file (" + sf_strerror(nullptr) + ")";
    return nullptr;
  }
  if (impl->info.channels < 1 || impl->info.samplerate < 1) {
    *error = name + ": no channels or no sample rate";
    return nullptr;
  }
  // Floats come back in [-1, 1] whatever the file's sample format.
  sf_command(impl->file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  if (impl->info.samplerate != nco::kAudioRate) {
    int err = 0;
    impl->src = src_new(SRC_SINC_MEDIUM_QUALITY, 1, &err);
    if (!impl->src) {
      *error = name + ": resampler: " + src_strerror(err);
      return nullptr;
    }
    impl->ratio = static_cast<double>(nco::kAudioRate) / impl->info.samplerate;
    if (src_is_valid_ratio(impl->ratio) == 0) {
      *error =
          name + ": sample rate " + std::to_string(impl->info.samplerate) + " Hz is out of range";
      return nullptr;
    }
  }
  return std::unique_ptr<WavReader>(new WavReader(std::move(impl)));
}

int WavReader::source_rate() const { return impl_->info.samplerate; }
int WavReader::source_channels() const { return impl_->info.channels; }

size_t WavReader::Read(std::span<float> out) {
  Impl& d = *impl_;
  size_t written = 0;
  while (written < out.size()) {
    if (d.mono_at == d.mono.size() && !d.at_end) {
      std::string err;
      if (!d.Fill(&err) && !err.empty()) {
        error_ = err;
        return 0;
      }
    }
    const size_t left = d.mono.size() - d.mono_at;
    if (!d.src) {
      if (left == 0) break;
      const size_t n = std::min(left, out.size() - written);
      std::copy_n(d.mono.begin() + static_cast<std::ptrdiff_t>(d.mono_at), n,
                  out.begin() + static_cast<std::ptrdiff_t>(written));
      d.mono_at += n;
      written += n;
      continue;
    }
    SRC_DATA data{};
    data.data_in = d.mono.data() + d.mono_at;
    data.input_frames = static_cast<long>(left);
    data.data_out = out.data() + written;
    data.output_frames = static_cast<long>(out.size() - written);
    data.end_of_input = d.at_end ? 1 : 0;
    data.src_ratio = d.ratio;
    const int err = src_process(d.src, &data);
    if (err != 0) {
      error_ = src_strerror(err);
      return 0;
    }
    d.mono_at += static_cast<size_t>(data.input_frames_used);
    written += static_cast<size_t>(data.output_frames_gen);
    // At the end, once the resampler has nothing more to give, stop.
    if (d.at_end && data.output_frames_gen == 0) break;
  }
  return written;
}

bool ReadWav(const std::string& path, std::vector<float>* samples, std::string* error) {
  auto reader = WavReader::Open(path, error);
  if (!reader) return false;
  samples->clear();
  std::vector<float> block(16384);
  while (true) {
    const size_t n = reader->Read(block);
    if (n == 0) break;
    samples->insert(samples->end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
  }
  if (!reader->error().empty()) {
    *error = QuoteForMessage(path) + ": " + reader->error();
    return false;
  }
  return true;
}

struct WavWriter::Impl {
  int fd = -1;
  SNDFILE* file = nullptr;
  std::string path;  // as it appears in messages
  ~Impl() {
    if (file) sf_close(file);
    if (fd >= 0) ::close(fd);
  }
};

WavWriter::WavWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WavWriter::~WavWriter() {
  std::string ignored;
  Close(&ignored);
}

std::unique_ptr<WavWriter> WavWriter::Create(const std::string& path, std::string* error) {
  SF_INFO info{};
  info.samplerate = nco::kAudioRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  auto impl = std::make_unique<Impl>();
  impl->path = QuoteForMessage(path);
  if (const int code = OpenRegularFile(path, O_RDWR | O_CREAT | O_TRUNC, &impl->fd); code != 0) {
    *error = OpenFailureReason(path, code);
    return nullptr;
  }
  impl->file = sf_open_fd(impl->fd, SFM_WRITE, &info, SF_FALSE);
  if (!impl->file) {
    *error = impl->path + ": cannot write (" + sf_strerror(nullptr) + ")";
    return nullptr;
  }
  return std::unique_ptr<WavWriter>(new WavWriter(std::move(impl)));
}

bool WavWriter::Write(std::span<const float> samples, std::string* error) {
  if (!impl_->file) {
    *error = impl_->path + ": already closed";
    return false;
  }
  int16_t pcm[kSamplesPerWrite];
  for (size_t at = 0; at < samples.size(); at += kSamplesPerWrite) {
    const size_t n = std::min(kSamplesPerWrite, samples.size() - at);
    for (size_t i = 0; i < n; ++i) pcm[i] = ToPcm16(samples[at + i]);
    if (sf_write_short(impl_->file, pcm, static_cast<sf_count_t>(n)) !=
        static_cast<sf_count_t>(n)) {
      *error = impl_->path + ": " + sf_strerror(impl_->file);
      return false;
    }
  }
  return true;
}

bool WavWriter::Close(std::string* error) {
  if (!impl_ || !impl_->file) return true;
  int rc = sf_close(impl_->file);
  impl_->file = nullptr;
  // The header is written at the close; the descriptor's own close can still fail.
  if (::close(impl_->fd) != 0 && rc == 0) {
    impl_->fd = -1;
    *error = impl_->path + ": " + std::strerror(errno);
    return false;
  }
  impl_->fd = -1;
  if (rc != 0) {
    *error = impl_->path + ": " + sf_error_number(rc);
    return false;
  }
  return true;
}

bool WriteWav(const std::string& path, std::span<const float> samples, std::string* error) {
  auto writer = WavWriter::Create(path, error);
  return writer && writer->Write(samples, error) && writer->Close(error);
}

}  // namespace kavel
