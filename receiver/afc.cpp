// Automatic frequency control.
// The deviation of a symbol's phase change from the nearer ideal (none, or half a
// turn) becomes a step of the receive frequency towards the signal: largest beside
// the ideal, none on it or at a quarter turn. The steps are far finer than one unit
// of the frequency word, so they add up in the frequency and the word follows as it
// is rounded. No state here.
#include "receiver/afc.h"

#include <algorithm>

#include "link/frequency_text.h"

namespace kavel {

int AfcPhaseError(uint8_t d) {
  // D - 64 is the phase change; its seven low bits fold the two ideals together.
  const int e = ((static_cast<int>(d) - 64) & 127) - 64;
  return e == -64 ? 0 : e;  // a quarter turn off either ideal says nothing
}

double KeepInTuningRange(double f) { return std::clamp(f, kMinRxFreq, kMaxRxFreq); }

double AfcFollow(double hz, uint8_t d, double step) {
  return KeepInTuningRange(hz - AfcPhaseError(d) * step);
}

}  // namespace kavel
