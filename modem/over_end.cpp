// The end of an over at close.
#include "modem/over_end.h"

#include <algorithm>
#include <chrono>

#include "link/contract.h"

namespace kavel {

namespace {
constexpr auto kLongestDrain = std::chrono::seconds(2);  // a ring's worth and more
}  // namespace

SteadyClock::Duration OverEnd::DrainTime(size_t queued, const PushToTalk& ptt) const {
  size_t hold = queued > since_carrier_ ? queued - since_carrier_ : 0;
  if (ptt.keyed())
    hold = std::max(hold, ptt.release_in() > 0 ? ptt.release_in() : ptt.HoldFor(queued));
  return std::min<SteadyClock::Duration>(
      std::chrono::microseconds(hold * 1000000 / kModemSampleRate), kLongestDrain);
}

}  // namespace kavel
