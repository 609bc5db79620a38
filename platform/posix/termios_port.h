// The modem's serial line on a POSIX terminal device (a UART, a USB adapter or a
// pseudo-terminal). Opened exclusively, raw 8N1 with no flow control, low latency where
// the driver offers it, and handed back as it was found: the earlier settings come back
// and DTR and RTS drop at close.
// Not for concurrent use: one thread at a time opens, reads, writes and closes.
#pragma once

#include <linux/serial.h>
#include <termios.h>

#include <string>

#include "platform/serial_port.h"

namespace kavel {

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
  void Close() override;

  bool IsOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  termios saved_{};
  serial_struct saved_serial_{};  // put back at close when low latency was switched on
  bool low_latency_set_ = false;
};

}  // namespace kavel
