// Embedded modem (stand-in until the software modem runs here: no device, so the
// terminal receives nothing).
#include "modem/embedded.h"

namespace kavel {

struct EmbeddedModem::Impl {};

EmbeddedModem::EmbeddedModem() = default;
EmbeddedModem::~EmbeddedModem() { Stop(); }

bool EmbeddedModem::Start(const Options&, std::string* device, std::string*) {
  device->clear();
  return true;
}

void EmbeddedModem::Stop() {}

}  // namespace kavel
