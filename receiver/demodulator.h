// The demodulator: takes one phase sample a call, compares it with the sample one
// symbol earlier, keeps a symbol clock in step with the phase jumps and, once per
// symbol at the clock's overflow, decides a bit (1 steady, 0 reversal) and hands it
// to DecodeBit, the phase change to PlotPhase and, when locked, to AfcAdjust.
#pragma once

#include <array>
#include <cstdint>

namespace kavel {

extern std::array<uint8_t, 16> PhaseHistory;
extern uint16_t HistoryIndex;
extern int16_t SymbolClock;
extern uint8_t JumpPhase;
extern uint8_t DecisionPhase;

// Processes one sample from RxRing if there is one; returns at once otherwise.
void ProcessSample();

// Back to start-up values.
void ResetDemodulator();

}  // namespace kavel
