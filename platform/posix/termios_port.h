// The modem's serial line on a POSIX terminal device (a UART, a USB adapter or a
// pseudo-terminal). Opened exclusively, raw 8N1 with no flow control, low latency where
// the driver offers it, and handed back as it was found: the earlier settings come back
// and DTR and RTS drop at close.
// A line that went away is taken up again only when that is safe: a pseudo-terminal
// never (its number goes to the next program that asks for one, a new terminal window
// say), any other device only when its name leads to the same kind of device again.
// Not for concurrent use: one thread at a time opens, reads, writes and closes.
#pragma once

#include <linux/serial.h>
#include <termios.h>

#include <functional>
#include <string>

#include "platform/serial_port.h"

namespace kavel {

// What a device node is, as far as taking a line up again is concerned.
enum class LineKind {
  kNotADevice,       // a file, a directory, a FIFO, nothing at all
  kPseudoTerminal,   // a pty slave (or the pty multiplexer)
  kCharacterDevice,  // any other character device: a UART, a USB adapter, a console
};

// The kind of a node and the device it stands for: major is the driver, minor the unit.
struct LineIdentity {
  LineKind kind = LineKind::kNotADevice;
  unsigned major = 0;
  unsigned minor = 0;
  bool operator==(const LineIdentity&) const = default;
};

// Looks at the node path leads to (through symbolic links) without opening it: 0 and
// *identity, or an errno value (ENOENT when the name leads nowhere).
int IdentifyLine(const std::string& path, LineIdentity* identity);
// The same for an open descriptor: what was really opened, whatever the name says now.
int IdentifyOpenLine(int fd, LineIdentity* identity);
// Whether a line that was `before` may be taken up again now that its name leads to
// `now`: never a pseudo-terminal, otherwise only a character device of the same driver.
// False with one line in *why naming device.
bool MayTakeUpAgain(const std::string& device, const LineIdentity& before, const LineIdentity& now,
                    std::string* why);

// What a caller of OpenRawLine may add to it.
struct RawLineSteps {
  // Looks at the opened line before any setting is touched: 0 to go on, or an errno
  // value with one line in *error, and then the line is closed again.
  std::function<int(int fd, std::string* error)> check_opened;
  // Receives the settings the line had, to be put back when it closes (may be nullptr).
  termios* earlier = nullptr;
};

// Opens device as the modem line: non-blocking (a line without carrier cannot hold the
// open), not as the controlling terminal, exclusively (flock, refusing a line another
// program holds with EBUSY, then TIOCEXCL), raw 8N1 at baud with no flow control, and
// with what arrived before it was ours thrown away. 0 and *fd, which the caller then
// owns; or an errno value (ENOTTY: not a terminal line, EINVAL: a speed termios has
// not) with one line in *error naming the device, and nothing left open.
int OpenRawLine(const std::string& device, unsigned baud, int* fd, std::string* error,
                const RawLineSteps& steps = {});

class TermiosPort : public SerialPort {
 public:
  TermiosPort() = default;
  TermiosPort(const TermiosPort&) = delete;
  TermiosPort& operator=(const TermiosPort&) = delete;
  ~TermiosPort() override;

  // Refuses a device another program holds (EBUSY) and one that is not a terminal
  // line (ENOTTY). *error is one line naming the device and the reason.
  int Open(const std::string& device, unsigned baud, std::string* error) override;
  // EIO when the device has gone away (hang-up or error on the line).
  int Read(uint8_t* buffer, size_t size, int timeout_ms, size_t* got) override;
  // Hands the byte to the kernel at once; nothing is held back here.
  int Write(uint8_t byte) override;
  // Takes up again the line this port last had open, under its name device, if
  // MayTakeUpAgain allows it: ENODEV with one line in *error when not (a pseudo-terminal
  // is not even opened), else as Open. Before any line was open, the same as Open.
  int Reopen(const std::string& device, unsigned baud, std::string* error) override;
  void Close() override;

  bool IsOpen() const { return fd_ >= 0; }
  // The line open now, or the last one that was (kNotADevice before the first).
  const LineIdentity& identity() const { return identity_; }

 private:
  // Open, refusing (before any setting is touched) a line MayTakeUpAgain refuses
  // when `before` is given.
  int OpenLine(const std::string& device, unsigned baud, const LineIdentity* before,
               std::string* error);

  int fd_ = -1;
  LineIdentity identity_;
  termios saved_{};
  serial_struct saved_serial_{};  // put back at close when low latency was switched on
  bool low_latency_set_ = false;
};

}  // namespace kavel
