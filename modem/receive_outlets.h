// Where the modem's receive audio goes besides the core: a soundcard that lets the
// operator hear the band, the recording or the loopback (the monitor), and a tap for
// a listener beside the terminal (the band view). Silence while the audio is held is
// handed to neither.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "modem/audio_backend.h"
#include "platform/diagnostics.h"

namespace kavel {

class ReceiveOutlets {
 public:
  using Tap = std::function<void(std::span<const float>)>;

  void SetMonitor(std::unique_ptr<AudioBackend> monitor) { monitor_ = std::move(monitor); }
  void SetTap(Tap tap) { tap_ = std::move(tap); }

  // Starts the monitor, if any. One that cannot start fails the start unless it is
  // optional: then it is said once and left out.
  bool Start(bool optional, Diagnostics& said, std::string* error);
  void Stop();
  // One span of receive audio, on the runner's thread.
  void Deliver(std::span<const float> rx);
  // The monitor's own summary, or empty.
  std::string MonitorSummary() const;

 private:
  std::unique_ptr<AudioBackend> monitor_;
  Tap tap_;
};

}  // namespace kavel
