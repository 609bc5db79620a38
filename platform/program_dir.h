// Where the running program lives, so that its installed data (the alphabet) is
// found from any current directory.
#pragma once

#include <string>

namespace kavel {

// The directory of the running executable, or "." when it cannot be told.
std::string ProgramDirectory();

}  // namespace kavel
