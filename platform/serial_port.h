// A serial line to the modem: open raw at a speed, read bytes as they come, write
// bytes, close and hand the line back as it was found. I/O results are errno values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kavel {

class SerialPort {
 public:
  virtual ~SerialPort() = default;
  // Opens device raw at baud bit/s, 8N1; 0 or errno, with a reason in *error.
  virtual int Open(const std::string& device, unsigned baud, std::string* error) = 0;
  // Takes up again, under its name device, the line that went away: a port may refuse
  // one whose name now leads elsewhere. 0 or errno, with a reason in *error.
  virtual int Reopen(const std::string& device, unsigned baud, std::string* error) {
    return Open(device, baud, error);
  }
  // Waits at most timeout_ms for bytes; *got = 0 on a timeout. 0 or errno.
  virtual int Read(uint8_t* buffer, size_t size, int timeout_ms, size_t* got) = 0;
  // Sends one byte. 0 or errno.
  virtual int Write(uint8_t byte) = 0;
  // Drops DTR and RTS, restores the saved settings and closes. Safe when closed.
  virtual void Close() = 0;
};

}  // namespace kavel
