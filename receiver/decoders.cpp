// Carrier detect and character decoders.
//
// Both decoders see every bit, whatever carrier detect says: the squelch acts in
// ShowRxChar, so a character completed by the bit that switches DCD on is shown.
#include "receiver/decoders.h"

#include "alphabet/alphabet.h"
#include "console/labels.h"
#include "receiver/rx_text.h"

namespace kavel {

uint8_t ReversalRun = 0;
uint8_t SteadyRun = 0;
uint8_t AsciiState = 0;
uint8_t AsciiShift = 0;
uint16_t VaricodeShift = 0;
bool VaricodeOverflow = false;

namespace {

// A run this long of one kind of symbol switches carrier detect. Text never holds
// 18 steady symbols in a row, and an idle or keyed-up transmitter sends reversals.
constexpr uint8_t kCarrierRun = 18;

constexpr uint8_t kAsciiWaitStart = 0;
constexpr uint8_t kAsciiWaitStop = 8;

constexpr uint16_t kNewestBit = 0x8000;
constexpr uint16_t kLastTwoBits = 0xC000;
// The first bit of a code reaching here means it has 11 or more bits: too long for
// the 512-entry decode table.
constexpr uint16_t kOverflowBit = 0x0008;

}  // namespace

void DecodeBit(bool bit) {
  CountCarrier(bit);
  if (AlphabetMode == amAscii) {
    AsciiBit(!bit);
  } else {
    VaricodeBit(bit);
  }
}

void CountCarrier(bool bit) {
  if (bit) {
    ReversalRun = 0;
    if (SteadyRun < kCarrierRun && ++SteadyRun == kCarrierRun) SetDcd(false);
  } else {
    SteadyRun = 0;
    if (ReversalRun < kCarrierRun && ++ReversalRun == kCarrierRun) SetDcd(true);
  }
}

void AsciiBit(bool level) {
  if (AsciiState == kAsciiWaitStart) {
    AsciiShift = 0;
    if (!level) AsciiState = 1;
  } else if (AsciiState < kAsciiWaitStop) {
    AsciiShift = static_cast<uint8_t>((AsciiShift >> 1) + (level ? 128 : 0));
    ++AsciiState;
  } else if (level) {
    // A missing stop bit only delays the character to the next reversal.
    AsciiState = kAsciiWaitStart;
    ShowRxChar(static_cast<uint8_t>(AsciiShift >> 1));
  }
}

void VaricodeBit(bool bit) {
  VaricodeShift = static_cast<uint16_t>(VaricodeShift >> 1);
  if (VaricodeShift & kOverflowBit) VaricodeOverflow = true;
  if (bit) VaricodeShift |= kNewestBit;
  if ((VaricodeShift & kLastTwoBits) != 0 || VaricodeShift == 0) return;

  while ((VaricodeShift & 1) == 0) VaricodeShift = static_cast<uint16_t>(VaricodeShift >> 1);
  // Drop the first bit, always 1. Without an overflow the first bit stood at bit 4
  // or above and the code's last bit at bit 13, so at most nine bits remain: < 512.
  const uint16_t index = static_cast<uint16_t>(VaricodeShift >> 1);
  const uint8_t c = VaricodeOverflow ? kUnreadableChar : VaricodeDecode[index];
  VaricodeOverflow = false;
  VaricodeShift = 0;
  ShowRxChar(c);
}

void ResetDecoders() {
  ReversalRun = 0;
  SteadyRun = 0;
  AsciiState = 0;
  AsciiShift = 0;
  VaricodeShift = 0;
  VaricodeOverflow = false;
}

}  // namespace kavel
