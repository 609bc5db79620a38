// A fatal I/O error: a failed log or file operation the terminal cannot carry on
// from. It is thrown where it happens and caught in one place, which releases the
// modem line first and turns it into the one-line report and the exit code.
#pragma once

#include <cstring>
#include <string>
#include <utility>

namespace kavel {

struct FatalIoError {
  int code;            // an errno value, also the exit code
  std::string reason;  // one line saying what failed and why, for standard error; may be empty
};

[[noreturn]] inline void RaiseIoError(int code, std::string reason = {}) {
  throw FatalIoError{code, std::move(reason)};
}

// The report line of a fatal I/O error.
inline std::string FatalIoReport(int code) {
  return "Fatal I/O error " + std::to_string(code) + ": " + std::strerror(code);
}

}  // namespace kavel
