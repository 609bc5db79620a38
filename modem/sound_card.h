// The soundcard: SDL2 capture and playback at 8000 Hz mono float, SDL converting
// from whatever the hardware runs at. Capture and playback may be two devices (under
// PulseAudio or PipeWire one interface's input and output have two names). Capture
// fills a ring the modem takes from, paced by the card's clock; playback drains a
// ring the modem fills. A ring that is full (modem too slow) or empty (modem late)
// is counted, never waited on in the audio callbacks.
#pragma once

#include <SDL.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "modem/audio_backend.h"

namespace kavel {

// Prints the capture and playback devices SDL sees; false with a reason when SDL
// audio cannot start.
bool ListAudioDevices(std::FILE* out, std::string* error);

class SoundCard : public AudioBackend {
 public:
  // capture_device, playback_device: names from ListAudioDevices, or empty for the
  // default; ring_samples: how much audio each way may wait (a second by default).
  SoundCard(std::string capture_device, std::string playback_device, size_t ring_samples = 8000);
  // Playback alone: Transmit plays, nothing is captured (a monitor of another
  // backend's audio). Call before Start.
  void PlaybackOnly() { playback_only_ = true; }
  ~SoundCard() override;

  bool Start(std::string* error) override;
  void Stop() override;
  bool SelfClocked() const override { return !playback_only_; }
  bool Receive(float* rx, size_t n, int timeout_ms) override;
  void Transmit(const float* tx, size_t n) override;
  // The ring's audio and the two callback buffers the device and the sound server
  // hold after it.
  size_t PlaybackQueued() const override;
  std::string Summary() const override;

 private:
  static void OnCapture(void* self, Uint8* stream, int len);
  static void OnPlayback(void* self, Uint8* stream, int len);

  std::string capture_device_;
  std::string playback_device_;
  bool playback_only_ = false;
  bool audio_init_ = false;
  SDL_AudioDeviceID capture_ = 0;
  SDL_AudioDeviceID playback_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable captured_;
  std::vector<float> in_ring_;  // captured audio, oldest at in_head_
  size_t in_head_ = 0;
  size_t in_count_ = 0;
  std::vector<float> out_ring_;  // transmit audio waiting for the card
  size_t out_head_ = 0;
  size_t out_count_ = 0;
  bool playing_ = false;  // set once the modem has fed the card
  long overruns_ = 0;     // capture spans dropped because the ring was full
  long underruns_ = 0;    // playback callbacks that found too little audio
};

}  // namespace kavel
