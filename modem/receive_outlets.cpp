// The receive audio's outlets.
#include "modem/receive_outlets.h"

namespace kavel {

bool ReceiveOutlets::Start(bool optional, Diagnostics& said, std::string* error) {
  if (!monitor_ || monitor_->Start(error)) return true;
  if (!optional) return false;
  // Asked for by default, not by the operator: the band is still seen, only not heard.
  said.Say("the band is not heard on a soundcard: " + *error);
  error->clear();
  monitor_.reset();
  return true;
}

void ReceiveOutlets::Stop() {
  if (monitor_) monitor_->Stop();
}

void ReceiveOutlets::Deliver(std::span<const float> rx) {
  if (monitor_) monitor_->Transmit(rx.data(), rx.size());
  if (tap_) tap_(rx);
}

std::string ReceiveOutlets::MonitorSummary() const {
  return monitor_ ? monitor_->Summary() : std::string();
}

}  // namespace kavel
