// Processes through kill(pid, 0): a process that exists and that this user may
// signal is one of ours and running; one of another user counts as none of ours.
#pragma once

#include "platform/platform.h"

namespace kavel {

class PosixProcesses : public Processes {
 public:
  bool Running(long pid) const override;
};

}  // namespace kavel
