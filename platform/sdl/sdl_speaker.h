// The speaker tone through SDL2 audio: a quiet square wave at a whole number of
// hertz, like the PC speaker's. The device is opened at the first tone and closed
// with the speaker; without one the terminal runs on silently, said once to the
// diagnostics.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/diagnostics.h"
#include "platform/platform.h"

namespace kavel {

inline constexpr int16_t kToneLevel = 2048;  // of 32767: a tone beside the radio, not over it

// A square wave whose frequency one thread sets while another renders it.
class SquareWave {
 public:
  // The next Render() sounds hz at sample_rate (hz 0: silence), going on from the
  // phase reached, so a new tone starts without a gap.
  void SetFrequency(uint32_t hz, int sample_rate);
  // Fills out with n samples.
  void Render(int16_t* out, size_t n) noexcept;

 private:
  std::atomic<uint32_t> step_{0};  // phase step per sample, 2^32 to a cycle
  uint32_t phase_ = 0;             // the rendering thread's alone
};

class SdlSpeaker : public Speaker {
 public:
  // diagnostics hears of a missing device (not owned; nullptr: the default sink).
  explicit SdlSpeaker(Diagnostics* diagnostics = nullptr)
      : said_(diagnostics != nullptr ? diagnostics : &DefaultDiagnostics()) {}
  ~SdlSpeaker() override;
  SdlSpeaker(const SdlSpeaker&) = delete;
  SdlSpeaker& operator=(const SdlSpeaker&) = delete;

  void Sound(uint16_t hz) override;
  void NoSound() override;

  // Whether a device is open (after the first Sound()).
  bool HasDevice() const { return device_ != 0; }
  // Samples the device has taken so far.
  uint64_t SamplesRendered() const { return rendered_.load(std::memory_order_relaxed); }

 private:
  bool Open();
  static void Fill(void* self, Uint8* stream, int length);

  Diagnostics* said_;
  SquareWave wave_;
  SDL_AudioDeviceID device_ = 0;
  int sample_rate_ = 0;
  bool tried_ = false;
  bool subsystem_ = false;
  std::atomic<uint64_t> rendered_{0};
};

}  // namespace kavel
