// Demodulator: symbol timing and bit decision.
//
// One phase sample a call. The symbol clock is a signed 16-bit count
// that gains 4096 a sample, so it overflows once every 16 samples; a decision is
// made where it overflows. A phase jump seen in a sample is placed halfway between
// that sample and the previous one, so the clock is pulled 2 % towards zero there,
// between its two half-steps, and its zero settles on the signal's transitions.
#include <cstdlib>

#include "receiver/receiver.h"

namespace kavel {

namespace {

constexpr int kHalfStep = 2048;     // half of one sample's share of the 65536-unit turn
constexpr int kJumpThreshold = 64;  // a quarter turn, compared as plain byte values
constexpr int kOverflowThreshold = 32768;
constexpr uint8_t kQuarterTurn = 64;

int16_t AddWrapping(int16_t clock, int step) {
  return static_cast<int16_t>(static_cast<uint16_t>(clock + step));
}

// clock x 0.98, to the nearest integer with halves away from zero. Worked as the
// exact fraction 49/50 so that ties (clock = 25 mod 50) round the same on every
// machine instead of by how 0.98 happens to be stored.
int16_t PullTowardsZero(int16_t clock) {
  const int scaled = std::abs(clock) * 49;
  const int magnitude = (scaled + 25) / 50;
  return static_cast<int16_t>(clock < 0 ? -magnitude : magnitude);
}

}  // namespace

void Receiver::ProcessSample(uint8_t x) {
  ReceiverState& r = state_;
  const uint8_t p = static_cast<uint8_t>(r.PhaseHistory[r.HistoryIndex] - x);
  r.PhaseHistory[r.HistoryIndex] = x;
  r.HistoryIndex = static_cast<uint16_t>((r.HistoryIndex + 1) % r.PhaseHistory.size());

  const int16_t old = r.SymbolClock;
  r.SymbolClock = AddWrapping(r.SymbolClock, kHalfStep);
  if (std::abs(static_cast<int>(x) - static_cast<int>(r.JumpPhase)) > kJumpThreshold) {
    r.JumpPhase = x;
    r.SymbolClock = PullTowardsZero(r.SymbolClock);
  }
  r.SymbolClock = AddWrapping(r.SymbolClock, kHalfStep);
  r.DecisionPhase = static_cast<uint8_t>(p + kQuarterTurn);

  // Without an overflow the clock moved by about 4096; with one, by about -61440.
  const int32_t moved = static_cast<int32_t>(r.SymbolClock) - static_cast<int32_t>(old);
  if (std::abs(moved) <= kOverflowThreshold) return;

  DecodeBit(r.DecisionPhase < 128);
  events_->PhasePlotted(r.DecisionPhase);
  // Tested after DecodeBit, which may just have switched carrier detect.
  if (r.DcdOn && r.AfcOn) events_->AfcStep(r.DecisionPhase);
}

}  // namespace kavel
