// The link's port for a modem in the same process: what the terminal's link writes
// goes straight into the modem core as control bytes, and nothing is ever read (the
// owner hands the core's phase bytes to the link's handler itself). The offline tools
// and in-process tests join a terminal to a modem with it.
#pragma once

#include <string>

#include "modem/modem_core.h"
#include "platform/serial_port.h"

namespace kavel {

class CorePort : public SerialPort {
 public:
  // core is not owned and must outlive the port.
  explicit CorePort(ModemCore* core) : core_(core) {}
  int Open(const std::string&, unsigned, std::string*) override { return 0; }
  int Read(uint8_t*, size_t, int, size_t* got) override {
    *got = 0;
    return 0;
  }
  int Write(uint8_t byte) override {
    core_->Control(byte);
    return 0;
  }
  void Close() override {}

 private:
  ModemCore* core_;
};

}  // namespace kavel
