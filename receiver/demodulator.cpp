// Demodulator: symbol timing and bit decision.
#include "receiver/demodulator.h"

#include "link/rings.h"

namespace kavel {

std::array<uint8_t, 16> PhaseHistory{};
uint16_t HistoryIndex = 0;
int16_t SymbolClock = 0;
uint8_t JumpPhase = 0;
uint8_t DecisionPhase = 0;

void ProcessSample() {
  uint8_t x = 0;
  if (!TakeRxSample(&x)) return;
}

void ResetDemodulator() {
  PhaseHistory.fill(0);
  HistoryIndex = 0;
  SymbolClock = 0;
  JumpPhase = 0;
  DecisionPhase = 0;
}

}  // namespace kavel
