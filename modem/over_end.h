// How an over ends when the modem closes on the air: the terminal's last answer
// still goes out and the carrier ramps down (a few more symbol periods, waiting for
// nobody), then the card plays what it holds and the transmitter stays keyed that
// long and its tail. This keeps the count it needs: the audio run since the carrier
// was last on, which the card's queue may already have passed.
#pragma once

#include <cstddef>

#include "modem/ptt.h"
#include "platform/steady_clock.h"

namespace kavel {

class OverEnd {
 public:
  // Symbol periods an over may still take once the terminal has gone: the symbol it
  // answered last, the one after it, the ramp down, and room to spare.
  static constexpr int kLongestRamp = 8;

  void Reset() { since_carrier_ = 0; }
  // After each span: whether the carrier was on in any of its blocks.
  void Note(bool carrier_on, size_t span) {
    since_carrier_ = carrier_on ? 0 : since_carrier_ + span;
  }
  // How long to wait, with `queued` samples still to play, before the card closes.
  SteadyClock::Duration DrainTime(size_t queued, const PushToTalk& ptt) const;

 private:
  size_t since_carrier_ = 0;  // audio samples run since the carrier was last on
};

}  // namespace kavel
