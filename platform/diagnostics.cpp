// StderrDiagnostics: one fprintf a line, so lines from several threads never interleave.
#include "platform/diagnostics.h"

#include <cstdio>

namespace kavel {

void StderrDiagnostics::Say(const std::string& line) {
  std::fprintf(stderr, "%s: %s\n", program_.c_str(), line.c_str());
  std::fflush(stderr);
}

Diagnostics& DefaultDiagnostics() {
  static StderrDiagnostics sink;
  return sink;
}

}  // namespace kavel
