// What the main loop and the link's reader thread share, and nothing more: the
// frequency word and NET flag every control packet carries, and whether the
// transmitter is keyed (an empty symbol queue then idles with reversals). Each is
// one atomic, so a packet never mixes two values of one field.
#pragma once

#include <atomic>
#include <cstdint>

namespace kavel {

struct Tuning {
  std::atomic<int32_t> FreqWord{0};  // RxFreq / 8000 * 2^24, rounded
  std::atomic<bool> NetOn{false};    // the transmit frequency follows the receive frequency
  std::atomic<bool> TxOn{false};     // the transmitter is keyed
};

}  // namespace kavel
