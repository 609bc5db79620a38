// WAV input and output through libsndfile (WAV, Wave64, RF64 and whatever else it
// reads), with the rate converter bringing any rate to the modem's 8000 Hz. Every
// failure becomes one line naming the file; only regular files are opened (for
// writing too), so a FIFO or device name can block neither the reader nor the
// writer, and the file checked is the file read.
#include "modem/wav_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "dsp/rate_converter.h"
#include "link/contract.h"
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

// Audio beyond what the header claims, past which the header is called broken (a
// header's own chunks and trailing metadata stay well below this).
constexpr long long kSurplusBytes = 1 << 20;

// Bytes a sample takes in the file, 0 for a compressed format (no size to expect).
int BytesPerSample(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
      return 1;
    case SF_FORMAT_PCM_16:
      return 2;
    case SF_FORMAT_PCM_24:
      return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
      return 4;
    case SF_FORMAT_DOUBLE:
      return 8;
    default:
      return 0;
  }
}

// A line when the file holds much more audio than its header claims: a plain WAV's
// 32-bit sizes cannot count past 4 GiB, and a writer that did not finish leaves them
// wrong. libsndfile then reads only what the header says.
std::string HeaderWarning(const std::string& path, const SF_INFO& info, long long file_bytes) {
  const int bytes = BytesPerSample(info.format);
  if (bytes == 0) return {};
  const long long claimed = static_cast<long long>(info.frames) * info.channels * bytes;
  if (file_bytes - claimed <= kSurplusBytes) return {};
  const double claimed_s = static_cast<double>(info.frames) / info.samplerate;
  const double held_s = static_cast<double>(file_bytes) / (info.channels * bytes) / info.samplerate;
  return path + ": the header claims " + std::to_string(info.frames) + " frames (" +
         std::to_string(static_cast<long long>(claimed_s)) + " s) but the file is " +
         std::to_string(file_bytes) + " bytes, room for about " +
         std::to_string(static_cast<long long>(held_s)) +
         " s; only the header's part is read (a broken header, or a WAV over 4 GiB: "
         "Wave64 or RF64 hold more)";
}

}  // namespace

struct WavReader::Impl {
  int fd = -1;
  SNDFILE* file = nullptr;
  SF_INFO info{};
  std::unique_ptr<RateConverter> converter;
  std::vector<float> interleaved;
  std::vector<short> shorts;     // 16-bit files are read as such
  std::vector<float> converted;  // 8000 Hz samples not yet handed out
  size_t converted_at = 0;
  bool at_end = false;

  ~Impl() {
    if (file) sf_close(file);
    if (fd >= 0) ::close(fd);
  }

  // Refills `converted` from the file; false at the end or on an error (*error set).
  bool Fill(std::string* error) {
    if (at_end) return false;
    const size_t values = kFramesPerRead * static_cast<size_t>(info.channels);
    interleaved.resize(values);
    sf_count_t got = 0;
    if ((info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16) {
      // The usual recording: libsndfile's own conversion to float is a scalar loop
      // that costs a third of the rate converter; this one vectorises, with the same
      // scale (1/32768) and so the same samples.
      shorts.resize(values);
      got = sf_readf_short(file, shorts.data(), kFramesPerRead);
      const size_t n = got > 0 ? static_cast<size_t>(got) * static_cast<size_t>(info.channels) : 0;
      for (size_t i = 0; i < n; ++i)
        interleaved[i] = static_cast<float>(shorts[i]) * (1.0f / 32768);
    } else {
      got = sf_readf_float(file, interleaved.data(), kFramesPerRead);
    }
    if (got <= 0) {
      at_end = true;
      if (sf_error(file) != SF_ERR_NO_ERROR) *error = sf_strerror(file);
      return false;
    }
    const auto in = std::span<const float>(interleaved)
                        .first(static_cast<size_t>(got) * static_cast<size_t>(info.channels));
    converted.resize(converter->max_output(in.size()));
    converted.resize(converter->process(in, converted));
    converted_at = 0;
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
  struct stat st {};
  if (::fstat(impl->fd, &st) != 0) {
    *error = OpenFailureReason(path, errno);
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
  try {
    impl->converter = std::make_unique<RateConverter>(impl->info.samplerate, impl->info.channels);
  } catch (const std::invalid_argument&) {
    *error = name + ": " + std::to_string(impl->info.samplerate) + " Hz, " +
             std::to_string(impl->info.channels) + " channels: out of range (" +
             std::to_string(RateConverter::kMinRate) + ".." +
             std::to_string(RateConverter::kMaxRate) + " Hz, 1.." +
             std::to_string(RateConverter::kMaxChannels) + " channels)";
    return nullptr;
  }
  std::string warning = HeaderWarning(name, impl->info, static_cast<long long>(st.st_size));
  auto reader = std::unique_ptr<WavReader>(new WavReader(std::move(impl)));
  reader->warning_ = std::move(warning);
  return reader;
}

size_t WavReader::Read(std::span<float> out) {
  Impl& d = *impl_;
  size_t written = 0;
  while (written < out.size()) {
    if (d.converted_at == d.converted.size()) {
      std::string err;
      if (!d.Fill(&err)) {
        if (!err.empty()) {
          error_ = err;
          return 0;
        }
        break;
      }
      continue;  // a short block may convert to nothing yet
    }
    const size_t n = std::min(d.converted.size() - d.converted_at, out.size() - written);
    std::copy_n(d.converted.begin() + static_cast<std::ptrdiff_t>(d.converted_at), n,
                out.begin() + static_cast<std::ptrdiff_t>(written));
    d.converted_at += n;
    written += n;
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
  info.samplerate = kModemSampleRate;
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
