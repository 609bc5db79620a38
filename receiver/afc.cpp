// Automatic frequency control.
#include "receiver/afc.h"

namespace kavel {

void AfcAdjust(uint8_t) {}

}  // namespace kavel
