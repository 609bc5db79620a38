// Carrier detect and the two character decoders. Every decided bit goes first to
// the carrier detector (DCD on after 18 reversals in a row, off after 18 steady
// bits), then to the decoder of the current alphabet; characters go to ShowRxChar.
#pragma once

#include <cstdint>

namespace kavel {

extern uint8_t ReversalRun;
extern uint8_t SteadyRun;
extern uint8_t AsciiState;
extern uint8_t AsciiShift;
extern uint16_t VaricodeShift;
extern bool VaricodeOverflow;

// One decided bit: true = steady, false = reversal.
void DecodeBit(bool bit);
void CountCarrier(bool bit);
// ASCII framing works on the inverted bit: 1 = reversal.
void AsciiBit(bool level);
void VaricodeBit(bool bit);

// Back to start-up values.
void ResetDecoders();

}  // namespace kavel
