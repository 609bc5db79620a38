// The transmit time-out: how long the transmitter may stay keyed in one over before
// it is ended for the operator, so a stuck key or a script that never unkeys cannot
// keep a carrier on the air for hours. Reads steady time from the clock it is given
// (a fake in tests); the terminal asks it once a pass and ends the over when told.
#pragma once

#include <chrono>
#include <optional>

#include "platform/steady_clock.h"

namespace kavel {

// The limit when the operator names none: ten minutes.
inline constexpr std::chrono::minutes kDefaultTxTimeout{10};

class TxTimeout {
 public:
  // limit: the longest over; zero or less for none. clock is not owned.
  TxTimeout(SteadyClock* clock, std::chrono::seconds limit) : clock_(clock), limit_(limit) {}

  void SetLimit(std::chrono::seconds limit) { limit_ = limit; }
  std::chrono::seconds limit() const { return limit_; }

  // Told whether the transmitter is keyed now; true once, when the over that began
  // with the keying has lasted the limit (the timer starts again at the next keying).
  bool Expired(bool keyed) {
    if (!keyed || limit_.count() <= 0) {
      keyed_at_.reset();
      return false;
    }
    const SteadyClock::TimePoint now = clock_->Now();
    if (!keyed_at_) keyed_at_ = now;
    if (now - *keyed_at_ < limit_) return false;
    keyed_at_.reset();
    return true;
  }

 private:
  SteadyClock* clock_;
  std::chrono::seconds limit_;
  std::optional<SteadyClock::TimePoint> keyed_at_;  // when the current over was keyed
};

}  // namespace kavel
