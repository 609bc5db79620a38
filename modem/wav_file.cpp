// WAV input and output through libsndfile (WAV, Wave64, RF64 and whatever else it
// reads), with the rate converter bringing any rate to the modem's 8000 Hz. Every
// failure becomes one line naming the file; only regular files are opened, so a
// FIFO or device name cannot block the reader.
#include "modem/wav_file.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "modem/dsp_nco.h"
#include "modem/rate_converter.h"

namespace kavel {
namespace {

constexpr size_t kFramesPerRead = 4096;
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
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    *error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = path + ": not a regular file";
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->file = sf_open(path.c_str(), SFM_READ, &impl->info);
  if (!impl->file) {
    *error = path + ": not a readable WAV file (" + sf_strerror(nullptr) + ")";
    return nullptr;
  }
  if (impl->info.channels < 1 || impl->info.samplerate < 1) {
    *error = path + ": no channels or no sample rate";
    return nullptr;
  }
  // Floats come back in [-1, 1] whatever the file's sample format.
  sf_command(impl->file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  try {
    impl->converter = std::make_unique<RateConverter>(impl->info.samplerate, impl->info.channels);
  } catch (const std::invalid_argument&) {
    *error = path + ": " + std::to_string(impl->info.samplerate) + " Hz, " +
             std::to_string(impl->info.channels) + " channels: out of range (" +
             std::to_string(RateConverter::kMinRate) + ".." +
             std::to_string(RateConverter::kMaxRate) + " Hz, 1.." +
             std::to_string(RateConverter::kMaxChannels) + " channels)";
    return nullptr;
  }
  std::string warning = HeaderWarning(path, impl->info, static_cast<long long>(st.st_size));
  auto reader = std::unique_ptr<WavReader>(new WavReader(std::move(impl)));
  reader->warning_ = std::move(warning);
  return reader;
}

int WavReader::source_rate() const { return impl_->info.samplerate; }
int WavReader::source_channels() const { return impl_->info.channels; }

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
    *error = path + ": " + reader->error();
    return false;
  }
  return true;
}

struct WavWriter::Impl {
  SNDFILE* file = nullptr;
  std::string path;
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
  impl->path = path;
  impl->file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!impl->file) {
    *error = path + ": cannot write (" + sf_strerror(nullptr) + ")";
    return nullptr;
  }
  // Out-of-range values clip instead of wrapping round.
  sf_command(impl->file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  return std::unique_ptr<WavWriter>(new WavWriter(std::move(impl)));
}

bool WavWriter::Write(std::span<const float> samples, std::string* error) {
  if (!impl_->file) {
    *error = impl_->path + ": already closed";
    return false;
  }
  const sf_count_t n = static_cast<sf_count_t>(samples.size());
  if (sf_write_float(impl_->file, samples.data(), n) != n) {
    *error = impl_->path + ": " + sf_strerror(impl_->file);
    return false;
  }
  return true;
}

bool WavWriter::Close(std::string* error) {
  if (!impl_ || !impl_->file) return true;
  const int rc = sf_close(impl_->file);
  impl_->file = nullptr;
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
