// The speaker tone through SDL2 audio.
// SDL pulls samples from its own thread; the main loop only changes the phase step,
// one atomic word, so a tone is replaced or silenced without locking the device. A
// stopped tone also pauses the device, so an idle speaker costs nothing.
#include "platform/sdl/sdl_speaker.h"

#include <string>

#include "platform/sdl/audio_messages.h"

namespace kavel {

namespace {

constexpr int kWantedRate = 48000;
constexpr Uint16 kBufferFrames = 1024;  // about 20 ms: F7 answers at once

}  // namespace

void SquareWave::SetFrequency(uint32_t hz, int sample_rate) {
  const uint64_t step =
      sample_rate > 0 ? (static_cast<uint64_t>(hz) << 32) / static_cast<uint64_t>(sample_rate) : 0;
  // At or above half the sample rate a square wave would alias to nonsense.
  step_.store(step < (uint64_t{1} << 31) ? static_cast<uint32_t>(step) : 0,
              std::memory_order_relaxed);
}

void SquareWave::Render(int16_t* out, size_t n) noexcept {
  const uint32_t step = step_.load(std::memory_order_relaxed);
  for (size_t i = 0; i < n; ++i) {
    if (step == 0) {
      out[i] = 0;
      continue;
    }
    out[i] = (phase_ & 0x80000000u) ? static_cast<int16_t>(-kToneLevel) : kToneLevel;
    phase_ += step;
  }
}

SdlSpeaker::~SdlSpeaker() {
  // Closing waits for SDL's audio thread, so nothing renders into a freed speaker.
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlSpeaker::Open() {
  if (tried_) return device_ != 0;
  tried_ = true;
  QuietAudioLibraryMessages();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    said_->Say(std::string("no audio device (") + SDL_GetError() +
               "); the speaker tone stays silent");
    return false;
  }
  subsystem_ = true;
  SDL_AudioSpec want{};
  want.freq = kWantedRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = kBufferFrames;
  want.callback = &SdlSpeaker::Fill;
  want.userdata = this;
  SDL_AudioSpec have{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device_ == 0) {
    said_->Say(std::string("no audio device (") + SDL_GetError() +
               "); the speaker tone stays silent");
    return false;
  }
  sample_rate_ = have.freq;
  return true;
}

void SdlSpeaker::Sound(uint16_t hz) {
  if (!Open()) return;
  wave_.SetFrequency(hz, sample_rate_);
  SDL_PauseAudioDevice(device_, 0);
}

void SdlSpeaker::NoSound() {
  wave_.SetFrequency(0, sample_rate_);
  if (device_ != 0) SDL_PauseAudioDevice(device_, 1);
}

void SdlSpeaker::Fill(void* self, Uint8* stream, int length) {
  auto* speaker = static_cast<SdlSpeaker*>(self);
  const size_t n = static_cast<size_t>(length) / sizeof(int16_t);
  speaker->wave_.Render(reinterpret_cast<int16_t*>(stream), n);
  speaker->rendered_.fetch_add(n, std::memory_order_relaxed);
}

}  // namespace kavel
