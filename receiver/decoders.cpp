// Carrier detect and character decoders.
//
// Both decoders see every bit, whatever carrier detect says: the squelch acts in
// ShowRxChar, so a character completed by the bit that switches DCD on is shown.
#include "receiver/receiver.h"

namespace kavel {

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

void Receiver::DecodeBit(bool bit) {
  CountCarrier(bit);
  if (state_.AlphabetMode == amAscii) {
    AsciiBit(!bit);
  } else {
    VaricodeBit(bit);
  }
}

void Receiver::CountCarrier(bool bit) {
  ReceiverState& r = state_;
  if (bit) {
    r.ReversalRun = 0;
    if (r.SteadyRun < kCarrierRun && ++r.SteadyRun == kCarrierRun) SetDcd(false);
  } else {
    r.SteadyRun = 0;
    if (r.ReversalRun < kCarrierRun && ++r.ReversalRun == kCarrierRun) SetDcd(true);
  }
}

void Receiver::AsciiBit(bool level) {
  ReceiverState& r = state_;
  if (r.AsciiState == kAsciiWaitStart) {
    r.AsciiShift = 0;
    if (!level) r.AsciiState = 1;
  } else if (r.AsciiState < kAsciiWaitStop) {
    r.AsciiShift = static_cast<uint8_t>((r.AsciiShift >> 1) + (level ? 128 : 0));
    ++r.AsciiState;
  } else if (level) {
    // A missing stop bit only delays the character to the next reversal.
    r.AsciiState = kAsciiWaitStart;
    ShowRxChar(static_cast<uint8_t>(r.AsciiShift >> 1));
  }
}

void Receiver::VaricodeBit(bool bit) {
  ReceiverState& r = state_;
  r.VaricodeShift = static_cast<uint16_t>(r.VaricodeShift >> 1);
  if (r.VaricodeShift & kOverflowBit) r.VaricodeOverflow = true;
  if (bit) r.VaricodeShift |= kNewestBit;
  if ((r.VaricodeShift & kLastTwoBits) != 0 || r.VaricodeShift == 0) return;

  while ((r.VaricodeShift & 1) == 0) r.VaricodeShift = static_cast<uint16_t>(r.VaricodeShift >> 1);
  // Drop the first bit, always 1. Without an overflow the first bit stood at bit 4
  // or above and the code's last bit at bit 13, so at most nine bits remain: < 512.
  const uint16_t index = static_cast<uint16_t>(r.VaricodeShift >> 1);
  const uint8_t c = r.VaricodeOverflow ? kUnreadableChar : alphabet_->VaricodeDecode[index];
  r.VaricodeOverflow = false;
  r.VaricodeShift = 0;
  ShowRxChar(c);
}

void Receiver::SetDcd(bool on) {
  if (on == state_.DcdOn) return;
  state_.DcdOn = on;
  events_->DcdChanged(on);
}

void Receiver::ShowRxChar(uint8_t c) {
  if (!state_.DcdOn && !state_.RxSquelchBypass) return;
  events_->RxChar(c);
}

}  // namespace kavel
