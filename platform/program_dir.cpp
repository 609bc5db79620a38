// Program directory from /proc/self/exe.
#include "platform/program_dir.h"

#include <unistd.h>

#include <climits>

namespace kavel {

// Takes what precedes the last slash of the /proc/self/exe link; a failed or empty read, or no
// slash, gives ".".
std::string ProgramDirectory() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string dir(path, static_cast<size_t>(n));
  const size_t slash = dir.rfind('/');
  return slash == std::string::npos ? "." : dir.substr(0, slash);
}

}  // namespace kavel
