// Loopback audio.
#include "modem/loopback.h"

#include <algorithm>

namespace kavel {

// Queues transmitted samples and hands them back in order, padding with zeros when too few wait,
// so a Receive before any Transmit gives silence.
bool Loopback::Receive(float* rx, size_t n, int) {
  const size_t take = std::min(n, pending_.size());
  std::copy_n(pending_.begin(), take, rx);
  std::fill(rx + take, rx + n, 0.0f);
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(take));
  return true;
}

void Loopback::Transmit(const float* tx, size_t n) { pending_.insert(pending_.end(), tx, tx + n); }

}  // namespace kavel
