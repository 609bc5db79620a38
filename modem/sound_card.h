// The soundcard: SDL2 capture at the card's own rate and channel count (48000 Hz
// where it has the choice), brought to the modem's 8000 Hz mono by the rate
// converter, which costs a fraction of SDL's general resampler and keeps aliases out
// of the band; playback at 8000 Hz mono float, SDL converting to what the hardware
// runs at (only the modem's own signal, 0-4 kHz). Capture and playback may be two
// devices (under PulseAudio or PipeWire one interface's input and output have two
// names). Capture fills a ring the modem takes from,
// paced by the card's clock; playback drains a ring the modem fills. A ring that is
// full (modem too slow) or empty (modem late) is counted, never waited on in the
// audio callbacks. The callbacks do take the card's one mutex, for their copy into or
// out of a ring. Besides them only the modem's calls take it (Receive, Transmit,
// PlaybackQueued, Summary), for a short ring copy or a look at the counters, never
// while waiting (Receive's wait lets it go) or doing I/O: a callback waits at most
// for one such copy, never for the modem to catch up.
// A device SDL gives up on (the sound server stopped or restarted, a USB card
// pulled) is said once; the card is then closed, SDL's audio with it, and opened
// again every kRetryEvery of the injected clock from the modem's calls, so capture
// and playback come back with the server, under the names they had.
#pragma once

#include <SDL.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dsp/rate_converter.h"
#include "modem/audio_backend.h"
#include "platform/diagnostics.h"
#include "platform/steady_clock.h"

namespace kavel {

// Prints the capture and playback devices SDL sees; false with a reason when SDL
// audio cannot start.
bool ListAudioDevices(std::FILE* out, std::string* error);

class SoundCard : public AudioBackend {
 public:
  // How long a lost card waits between tries to open it again.
  static constexpr std::chrono::seconds kRetryEvery{1};

  // capture_device, playback_device: names from ListAudioDevices, or empty for the
  // default; ring_samples: how much audio each way may wait (a second by default);
  // clock: times the tries to reopen a lost card and the waits while it is gone
  // (nullptr: the machine's).
  SoundCard(std::string capture_device, std::string playback_device, size_t ring_samples = 8000,
            SteadyClock* clock = nullptr);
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
  void SetDiagnostics(Diagnostics* sink) override { diagnostics_ = sink; }
  // The rate and channel count capture runs at once started (0 before, or playback only).
  int capture_rate() const { return capture_rate_; }
  int capture_channels() const { return capture_channels_; }

 private:
  static void OnCapture(void* self, Uint8* stream, int len);
  static void OnPlayback(void* self, Uint8* stream, int len);
  // SDL's audio and the devices; false with a reason, everything closed again.
  bool Open(std::string* error);
  void Close();
  // Whether SDL has given up on an open device.
  bool DeviceLost() const;
  // Notices a lost card, and opens it again when a try is due: whether the devices
  // are open and running. The modem's thread alone calls it.
  bool Usable();

  std::string capture_device_;
  std::string playback_device_;
  SystemSteadyClock machine_clock_;
  SteadyClock* clock_;
  Diagnostics* diagnostics_ = &DefaultDiagnostics();
  bool playback_only_ = false;
  bool audio_init_ = false;
  bool lost_ = false;                  // closed after SDL gave up on a device
  SteadyClock::TimePoint next_try_{};  // when a lost card is next opened again
  SDL_AudioDeviceID capture_ = 0;
  SDL_AudioDeviceID playback_ = 0;
  int capture_rate_ = 0;
  int capture_channels_ = 0;
  std::unique_ptr<RateConverter> converter_;  // used by the capture callback alone
  std::vector<float> converted_;              // its output, sized for one callback

  // Guards both rings and the counters below; held for copies only (see the top).
  mutable std::mutex mutex_;
  std::condition_variable captured_;
  std::vector<float> in_ring_;  // captured audio, oldest at in_head_
  size_t in_head_ = 0;
  size_t in_count_ = 0;
  size_t wanted_ = 0;            // samples a waiting Receive needs, 0: nobody waits
  std::vector<float> out_ring_;  // transmit audio waiting for the card
  size_t out_head_ = 0;
  size_t out_count_ = 0;
  bool playing_ = false;  // set once the modem has fed the card
  long overruns_ = 0;     // capture spans dropped because the ring was full
  long underruns_ = 0;    // playback callbacks that found too little audio
};

}  // namespace kavel
