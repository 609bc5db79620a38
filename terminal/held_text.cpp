// A ring of characters with the tick each was decoded at.
#include "terminal/held_text.h"

namespace kavel {

// Needs count_ above zero, which each caller checks first; on an empty ring the decrement would
// wrap.
void HeldText::SendOldest(const Sink& out) {
  const uint8_t c = ring_[first_].c;
  first_ = (first_ + 1) % kCapacity;
  --count_;
  out(c);
}

void HeldText::Hold(uint8_t c, uint64_t now, const Sink& out) {
  if (count_ == kCapacity) SendOldest(out);
  // With first_ at 126 and count_ at 5, the slot is 131 % 128 = 3.
  ring_[(first_ + count_) % kCapacity] = {c, now};
  ++count_;
}

void HeldText::Release(uint64_t now, const Sink& out) {
  while (count_ > 0 && now - ring_[first_].at >= hold_) SendOldest(out);
}

// Relies on characters being held in tick order: the first one at or after since ends the sending.
void HeldText::DropSince(uint64_t since, const Sink& out) {
  while (count_ > 0 && ring_[first_].at < since) SendOldest(out);
  first_ = count_ = 0;
}

void HeldText::ReleaseAll(const Sink& out) {
  while (count_ > 0) SendOldest(out);
}

}  // namespace kavel
