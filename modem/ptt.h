// Push-to-talk: keys a transmitter through a serial port's RTS or DTR line while
// the modem's carrier is on. The line is cleared when the port is opened (opening
// a serial port raises both lines on Linux, which would key the radio) and on every
// way out: Release, Close and the destructor.
#pragma once

#include <memory>
#include <string>

namespace kavel {

// The control lines of an open serial port; the seam lets the keying logic be
// tested where a real port has no modem-control lines (a pty).
class ControlLine {
 public:
  virtual ~ControlLine() = default;
  // Raises (true) or clears (false) the line. 0 or errno.
  virtual int Set(bool raised) = 0;
};

// Splits "DEVICE:rts" / "DEVICE:dtr"; false with a reason for anything else.
bool ParsePttOption(const std::string& option, std::string* device, bool* use_rts,
                    std::string* error);

// Opens DEVICE (not as a controlling terminal) and drives RTS or DTR with
// TIOCMBIS/TIOCMBIC. Fails with a reason when the device has no such line.
std::unique_ptr<ControlLine> OpenSerialControlLine(const std::string& device, bool use_rts,
                                                   std::string* error);

class PushToTalk {
 public:
  PushToTalk() = default;
  PushToTalk(const PushToTalk&) = delete;
  PushToTalk& operator=(const PushToTalk&) = delete;
  ~PushToTalk();

  // Opens the line the option names and clears it. False with a one-line reason.
  bool Open(const std::string& option, std::string* error);
  // Takes a line that is already open (tests, other drivers) and clears it.
  void Attach(std::unique_ptr<ControlLine> line);

  // Follows the carrier: keys on true, releases on false; a line is touched only on
  // a change. Failures are counted, not fatal: the modem carries on.
  void Follow(bool carrier_on);
  // Releases the transmitter (whatever the carrier does) and closes the line.
  void Close();

  bool open() const { return line_ != nullptr; }
  bool keyed() const { return keyed_; }
  int failures() const { return failures_; }

 private:
  std::unique_ptr<ControlLine> line_;
  bool keyed_ = false;
  int failures_ = 0;
};

}  // namespace kavel
