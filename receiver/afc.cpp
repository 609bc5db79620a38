// Automatic frequency control.
// The deviation of a symbol's phase change from the nearer ideal (none, or half a
// turn) becomes a step of RxFreq towards the signal: largest beside the ideal, none
// on it or at a quarter turn. The steps are far finer than one unit of FreqWord, so
// they add up in RxFreq and FreqWord follows as SetRxFreq rounds it. No state here.
#include "receiver/afc.h"

#include "console/frequencies.h"

namespace kavel {

int AfcPhaseError(uint8_t d) {
  // D - 64 is the phase change; its seven low bits fold the two ideals together.
  const int e = ((static_cast<int>(d) - 64) & 127) - 64;
  return e == -64 ? 0 : e;  // a quarter turn off either ideal says nothing
}

void AfcAdjust(uint8_t d) { SetRxFreq(RxFreq - AfcPhaseError(d) * kAfcStep); }

}  // namespace kavel
