// Push-to-talk: keys a transmitter while the modem's carrier is on, through a sink:
// a serial port's RTS or DTR line, or a rig keyed over CAT. After the carrier goes
// off the transmitter stays keyed until the audio still queued for the soundcard
// has played, and a short tail more, so the last symbols and the postamble go out.
// Both serial lines are cleared when the port is opened (opening a serial port
// raises both on Linux, which would key the radio) and the sink is released on
// every way out: Close and the destructor.
#pragma once

#include <memory>
#include <string>

#include "modem/ptt_option.h"

namespace kavel {

// Whatever keys the transmitter: a serial port's control line, a rig over CAT. The
// seam also lets the keying logic be tested where a real port has no modem-control
// lines (a pty).
class PttSink {
 public:
  virtual ~PttSink() = default;
  // Keys (true) or releases (false) the transmitter. 0 or an errno value.
  virtual int Set(bool keyed) = 0;
};

// How long the transmitter stays keyed after the last transmitted sample has left
// the soundcard: 50 ms of 8000 Hz audio.
inline constexpr size_t kPttTailSamples = 400;

// Opens DEVICE (not as a controlling terminal), clears both RTS and DTR at once and
// drives the one asked for with TIOCMBIS/TIOCMBIC. Fails with a reason when the
// device has no such line.
std::unique_ptr<PttSink> OpenSerialControlLine(const std::string& device, bool use_rts,
                                               std::string* error);

class RigLink;

// Push-to-talk through a rig link (CAT): Set asks the link and never waits.
std::unique_ptr<PttSink> MakeCatPtt(RigLink* link);

class PushToTalk {
 public:
  // tail_samples: how long the transmitter stays keyed after the audio queued at
  // the end of a transmission has played (0: released as the carrier goes off).
  explicit PushToTalk(size_t tail_samples = 0) : tail_samples_(tail_samples) {}
  PushToTalk(const PushToTalk&) = delete;
  PushToTalk& operator=(const PushToTalk&) = delete;
  ~PushToTalk();

  // Opens the line the option names and clears it. False with a one-line reason.
  bool Open(const std::string& option, std::string* error);
  // Takes a sink that is already open (a rig, tests) and releases it.
  void Attach(std::unique_ptr<PttSink> line);

  // Follows the carrier: keys on true. When it goes off, the transmitter is released
  // once `queued` samples (the transmit audio not yet played at that moment) and the
  // tail have played; `elapsed` is how much audio played since the previous call.
  // A sink is touched only on a change. Failures are counted, not fatal: the modem
  // carries on.
  void Follow(bool carrier_on, size_t queued = 0, size_t elapsed = 0);
  // Samples still to play before a release that is due; 0 when none is.
  size_t release_in() const { return holding_ ? hold_left_ : 0; }
  // How long the transmitter stays keyed after queued samples, were the carrier to
  // go off now.
  size_t HoldFor(size_t queued) const { return queued + tail_samples_; }
  // Releases the transmitter (whatever the carrier does) and closes the sink.
  void Close();

  bool open() const { return line_ != nullptr; }
  bool keyed() const { return keyed_; }
  int failures() const { return failures_; }

 private:
  void Key(bool on);

  std::unique_ptr<PttSink> line_;
  size_t tail_samples_;
  bool keyed_ = false;
  bool holding_ = false;  // the carrier is off, the release not yet due
  size_t hold_left_ = 0;
  int failures_ = 0;
};

}  // namespace kavel
