// Processes of this user, asked of the kernel.
#include "platform/posix/posix_processes.h"

#include <signal.h>

#include <climits>

namespace kavel {

bool PosixProcesses::Running(long pid) const {
  // kill(0) and kill(-1) would name groups of processes, not one.
  if (pid <= 0 || pid > INT_MAX) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0;
}

}  // namespace kavel
