// Where the modem's audio comes from and where its transmit audio goes: the
// soundcard, a WAV recording, the simulated band or a loopback. The runner hands
// over audio in short spans; the receive side of a span is asked for first, then
// the modem's transmit audio for the same span is given back.
#pragma once

#include <cstddef>
#include <string>

namespace kavel {

class Diagnostics;

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  // Opens devices or files; false with a one-line reason.
  virtual bool Start(std::string* error) = 0;
  // Closes devices; safe more than once.
  virtual void Stop() {}
  // True when Receive waits on a device's clock; otherwise the runner paces the
  // modem by a timer (real time, or N times faster).
  virtual bool SelfClocked() const { return false; }
  // Fills rx[0..n) with the next received audio at 8000 Hz, waiting at most
  // timeout_ms when self-clocked. False when nothing came in time.
  virtual bool Receive(float* rx, size_t n, int timeout_ms) = 0;
  // The modem's transmit audio for the span just received.
  virtual void Transmit(const float* tx, size_t n) = 0;
  // Transmit audio handed over that has not yet left the device, in 8000 Hz
  // samples: the transmitter stays keyed while it plays. A soundcard estimates it
  // (its ring and the buffers below); a backend without a clock has none.
  virtual size_t PlaybackQueued() const { return 0; }
  // Whether the source has given all it ever will (a recording played to its end,
  // with enough silence after it for the receiver to finish its last character).
  // Safe from any thread.
  virtual bool SourceEnded() const { return false; }
  // One line for the end of the run (overruns, underruns), or empty.
  virtual std::string Summary() const { return {}; }
  // Where a backend says what befalls its devices while it runs (a soundcard lost
  // and back), once each time; not owned. Unset: standard error. Call before Start.
  virtual void SetDiagnostics(Diagnostics*) {}
};

}  // namespace kavel
