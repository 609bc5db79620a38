// Keying the transmitter.
#include "modem/transmit_keying.h"

namespace kavel {

bool TransmitKeying::Open(const std::string& ptt, const RigChoice& rig, SteadyClock& clock,
                          Diagnostics& said, std::string* error) {
  if (!ptt.empty() && !ptt_.Open(ptt, error)) return false;
  if (rig.model != 0) {
    // A rig that does not answer is no reason to stop: it says so once and is tried again.
    rig_ = std::make_unique<RigLink>(std::make_unique<HamlibRig>(rig), clock, said);
    rig_->Start();
    if (ptt.empty()) ptt_.Attach(MakeCatPtt(rig_.get()));
  }
  return true;
}

void TransmitKeying::Close() {
  ptt_.Close();
  if (rig_) {
    rig_->Stop();
    rig_.reset();
  }
}

}  // namespace kavel
