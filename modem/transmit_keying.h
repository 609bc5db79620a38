// What keys the transmitter for the modem: a serial line's RTS or DTR named by
// --ptt, or else the rig's CAT when a rig is controlled. The rig's link is kept
// while the runner is open, for its dial frequency too. The key follows the
// carrier and stays down until the card has played the end of the transmission.
#pragma once

#include <memory>
#include <string>

#include "modem/ptt.h"
#include "platform/diagnostics.h"
#include "platform/steady_clock.h"
#include "rig/rig_control.h"

namespace kavel {

class TransmitKeying {
 public:
  // Opens the push-to-talk line (ptt, when set) and the rig (when rig names one);
  // false with a reason when the line cannot be opened.
  bool Open(const std::string& ptt, const RigChoice& rig, SteadyClock& clock, Diagnostics& said,
            std::string* error);
  // Releases the transmitter, then lets the rig go. Safe more than once.
  void Close();

  PushToTalk& ptt() { return ptt_; }
  const PushToTalk& ptt() const { return ptt_; }
  RigLink* rig() { return rig_.get(); }

 private:
  PushToTalk ptt_{kPttTailSamples};
  std::unique_ptr<RigLink> rig_;
};

}  // namespace kavel
