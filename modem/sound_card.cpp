// Soundcard through SDL2 audio.
#include "modem/sound_card.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <span>
#include <stdexcept>

#include "link/contract.h"
#include "platform/quote.h"
#include "platform/sdl/audio_messages.h"

namespace kavel {

namespace {

constexpr Uint16 kCallbackSamples = 256;          // playback: 32 ms at 8000 Hz
constexpr int kCaptureRate = 48000;               // what most cards run at natively
constexpr Uint16 kCaptureCallbackSamples = 1024;  // 21 ms at 48000 Hz

// The last part of SDL to stop releases what SDL holds for the whole process; the
// window or the speaker may still be using it otherwise.
void QuitAudio() {
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

bool InitAudio(std::string* error) {
  QuietAudioLibraryMessages();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    *error = std::string("no audio: ") + SDL_GetError();
    return false;
  }
  return true;
}

void ListKind(std::FILE* out, bool capture) {
  std::fprintf(out, "%s devices:\n", capture ? "capture" : "playback");
  const int n = SDL_GetNumAudioDevices(capture ? 1 : 0);
  if (n <= 0) std::fputs("  (none)\n", out);
  for (int i = 0; i < n; ++i) {
    const char* name = SDL_GetAudioDeviceName(i, capture ? 1 : 0);
    std::fprintf(out, "  %s\n", name ? name : "(unnamed)");
  }
}

// How an error names a device.
std::string Shown(const std::string& device) {
  return device.empty() ? "the default soundcard" : "soundcard " + QuoteForMessage(device);
}

// Why a device could not be opened: for a name SDL does not know, the names it does
// (as --list-audio gives them), on the same line; SDL's own reason otherwise.
std::string OpenFailure(const std::string& device, bool capture) {
  const int n = SDL_GetNumAudioDevices(capture ? 1 : 0);
  std::string known;
  for (int i = 0; i < n; ++i) {
    const char* name = SDL_GetAudioDeviceName(i, capture ? 1 : 0);
    if (name == nullptr) continue;
    if (device == name) return SDL_GetError();
    known += (known.empty() ? "" : ", ") + QuoteForMessage(name);
  }
  if (device.empty()) return SDL_GetError();
  return std::string("no such device; the ") + (capture ? "capture" : "playback") +
         " devices are " + (known.empty() ? "none" : known) + " (see --list-audio)";
}

}  // namespace

bool ListAudioDevices(std::FILE* out, std::string* error) {
  if (!InitAudio(error)) return false;
  std::fprintf(out, "audio driver: %s\n", SDL_GetCurrentAudioDriver());
  ListKind(out, true);
  ListKind(out, false);
  QuitAudio();
  return true;
}

SoundCard::SoundCard(std::string capture_device, std::string playback_device, size_t ring_samples,
                     SteadyClock* clock)
    : capture_device_(std::move(capture_device)),
      playback_device_(std::move(playback_device)),
      clock_(clock != nullptr ? clock : &machine_clock_),
      in_ring_(ring_samples),
      out_ring_(ring_samples) {}

SoundCard::~SoundCard() { Stop(); }

bool SoundCard::Start(std::string* error) {
  lost_ = false;
  return Open(error);
}

void SoundCard::Stop() {
  Close();
  lost_ = false;
}

bool SoundCard::Open(std::string* error) {
  if (!InitAudio(error)) return false;
  audio_init_ = true;

  SDL_AudioSpec want{};
  want.freq = kModemSampleRate;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = kCallbackSamples;
  want.userdata = this;
  SDL_AudioSpec got{};

  auto name = [](const std::string& device) { return device.empty() ? nullptr : device.c_str(); };
  if (!playback_only_) {
    // The card's own rate and channels: SDL's conversion would cost more than the
    // whole receive chain at 48000 Hz.
    SDL_AudioSpec capture_want = want;
    capture_want.freq = kCaptureRate;
    capture_want.samples = kCaptureCallbackSamples;
    capture_want.callback = &SoundCard::OnCapture;
    capture_ =
        SDL_OpenAudioDevice(name(capture_device_), 1, &capture_want, &got,
                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (capture_ == 0) {
      *error = "cannot open " + Shown(capture_device_) +
               " for capture: " + OpenFailure(capture_device_, true);
      Close();
      return false;
    }
    try {
      converter_ = std::make_unique<RateConverter>(got.freq, got.channels);
    } catch (const std::invalid_argument& e) {
      *error = Shown(capture_device_) + " captures at " + std::to_string(got.freq) + " Hz, " +
               std::to_string(got.channels) + " channels: " + e.what();
      Close();
      return false;
    }
    // Paused until below: no callback runs before the converter and its room exist.
    converted_.assign(converter_->max_output(got.size / sizeof(float)) + 16, 0.0f);
    capture_rate_ = got.freq;
    capture_channels_ = got.channels;
  }
  want.callback = &SoundCard::OnPlayback;
  playback_ = SDL_OpenAudioDevice(name(playback_device_), 0, &want, &got, 0);
  if (playback_ == 0) {
    *error = "cannot open " + Shown(playback_device_) +
             " for playback: " + OpenFailure(playback_device_, false);
    Close();
    return false;
  }
  {
    // What was waiting in the rings belonged to the devices closed before.
    std::lock_guard<std::mutex> lock(mutex_);
    in_count_ = 0;
    playing_ = false;
  }
  if (capture_ != 0) SDL_PauseAudioDevice(capture_, 0);
  SDL_PauseAudioDevice(playback_, 0);
  return true;
}

void SoundCard::Close() {
  // Closing waits for a running callback, so the rings outlive every callback.
  if (capture_ != 0) SDL_CloseAudioDevice(capture_);
  if (playback_ != 0) SDL_CloseAudioDevice(playback_);
  capture_ = 0;
  playback_ = 0;
  capture_rate_ = 0;
  capture_channels_ = 0;
  if (audio_init_) QuitAudio();
  audio_init_ = false;
}

bool SoundCard::DeviceLost() const {
  // SDL marks a device it has given up on as stopped; the card's own are never
  // paused once open.
  auto stopped = [](SDL_AudioDeviceID device) {
    return device != 0 && SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED;
  };
  return stopped(capture_) || stopped(playback_);
}

bool SoundCard::Usable() {
  if (!lost_) {
    if (!DeviceLost()) return true;
    lost_ = true;
    // Short enough for one row of the terminal's window.
    diagnostics_->Say("the soundcard went away (sound server gone?); trying again every " +
                      std::to_string(kRetryEvery.count()) + " s");
    // SDL keeps the server it first met until its audio is shut down: only a new
    // start finds the new server and its devices.
    Close();
    next_try_ = clock_->Now() + kRetryEvery;
    return false;
  }
  if (clock_->Now() < next_try_) return false;
  next_try_ = clock_->Now() + kRetryEvery;
  std::string ignored;  // the card is still away; it was said when it went
  const bool opened = Open(&ignored);
  // A try that fails leaves SDL's error text in storage SDL keeps per thread, which
  // it frees only for threads it made itself: the modem's thread is not one, and
  // would take it with it when it ends.
  SDL_TLSCleanup();
  if (!opened) return false;
  lost_ = false;
  diagnostics_->Say("the soundcard is back: hearing and playing again");
  return true;
}

void SoundCard::OnCapture(void* self, Uint8* stream, int len) {
  auto* card = static_cast<SoundCard*>(self);
  const std::span<const float> raw(reinterpret_cast<const float*>(stream),
                                   static_cast<size_t>(len) / sizeof(float));
  // Only this callback touches the converter: no lock needed for it.
  const float* in = card->converted_.data();
  // A callback longer than the one SDL announced is dropped and counted.
  const bool fits = card->converter_->max_output(raw.size()) <= card->converted_.size();
  const size_t n = fits ? card->converter_->process(raw, card->converted_) : 0;
  {
    std::lock_guard<std::mutex> lock(card->mutex_);
    const size_t size = card->in_ring_.size();
    if (!fits || card->in_count_ + n > size) {
      ++card->overruns_;
    } else {
      for (size_t i = 0; i < n; ++i) {
        card->in_ring_[(card->in_head_ + card->in_count_ + i) % size] = in[i];
      }
      card->in_count_ += n;
    }
    // The modem thread wakes once its span is there, not on every callback.
    if (card->wanted_ == 0 || card->in_count_ < card->wanted_) return;
  }
  card->captured_.notify_one();
}

void SoundCard::OnPlayback(void* self, Uint8* stream, int len) {
  auto* card = static_cast<SoundCard*>(self);
  auto* out = reinterpret_cast<float*>(stream);
  const size_t n = static_cast<size_t>(len) / sizeof(float);
  std::lock_guard<std::mutex> lock(card->mutex_);
  const size_t size = card->out_ring_.size();
  const size_t take = std::min(n, card->out_count_);
  for (size_t i = 0; i < take; ++i) out[i] = card->out_ring_[(card->out_head_ + i) % size];
  std::fill(out + take, out + n, 0.0f);
  card->out_head_ = (card->out_head_ + take) % size;
  card->out_count_ -= take;
  if (take < n && card->playing_) ++card->underruns_;
}

bool SoundCard::Receive(float* rx, size_t n, int timeout_ms) {
  if (!Usable()) {
    // No card, no clock: the modem is held to the pace a stalled card would give.
    clock_->SleepFor(std::chrono::milliseconds(timeout_ms));
    return false;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  wanted_ = n;
  const bool there = captured_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                        [&] { return in_count_ >= n; });
  wanted_ = 0;
  if (!there) {
    lock.unlock();
    Usable();  // a card that went away is said now, not a span later
    return false;
  }
  const size_t size = in_ring_.size();
  for (size_t i = 0; i < n; ++i) rx[i] = in_ring_[(in_head_ + i) % size];
  in_head_ = (in_head_ + n) % size;
  in_count_ -= n;
  return true;
}

void SoundCard::Transmit(const float* tx, size_t n) {
  // Playing alone, nothing else calls in to notice a lost card; with capture,
  // Receive has just done so.
  if (playback_only_) Usable();
  if (lost_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t size = out_ring_.size();
  if (!playing_) {
    // A cushion of silence: the card takes a callback's worth at a time, the modem
    // hands over a span at a time.
    out_count_ = std::min(size, 2 * static_cast<size_t>(kCallbackSamples));
    std::fill(out_ring_.begin(), out_ring_.end(), 0.0f);
    out_head_ = 0;
  }
  if (out_count_ + n > size) {
    // The card plays slower than it captures: drop the oldest audio.
    const size_t drop = out_count_ + n - size;
    out_head_ = (out_head_ + drop) % size;
    out_count_ -= drop;
  }
  for (size_t i = 0; i < n; ++i) out_ring_[(out_head_ + out_count_ + i) % size] = tx[i];
  out_count_ += n;
  playing_ = true;
}

size_t SoundCard::PlaybackQueued() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return out_count_ + 2 * static_cast<size_t>(kCallbackSamples);
}

std::string SoundCard::Summary() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (overruns_ == 0 && underruns_ == 0) return {};
  return "soundcard: " + std::to_string(overruns_) + " capture overruns, " +
         std::to_string(underruns_) + " playback underruns";
}

}  // namespace kavel
