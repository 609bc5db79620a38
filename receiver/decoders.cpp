// Carrier detect and character decoders.
#include "receiver/decoders.h"

namespace kavel {

uint8_t ReversalRun = 0;
uint8_t SteadyRun = 0;
uint8_t AsciiState = 0;
uint8_t AsciiShift = 0;
uint16_t VaricodeShift = 0;
bool VaricodeOverflow = false;

void DecodeBit(bool) {}
void CountCarrier(bool) {}
void AsciiBit(bool) {}
void VaricodeBit(bool) {}

void ResetDecoders() {
  ReversalRun = 0;
  SteadyRun = 0;
  AsciiState = 0;
  AsciiShift = 0;
  VaricodeShift = 0;
  VaricodeOverflow = false;
}

}  // namespace kavel
