// The two queues between the link's reader thread and the main loop: RxRing carries
// phase samples from the reader to the demodulator; TxQueue carries two-bit transmit
// symbols from the transmitter to the reader, four to a byte. Each index has one
// writer; a side writes its slot before it publishes the index (release) and the
// other side reads the index (acquire) before the slot. Slots are relaxed atomics:
// PutTxSymbol rewrites a byte the reader may be reading.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace kavel {

inline constexpr uint16_t kRxRingSize = 4096;
inline constexpr uint16_t kTxQueueSize = 16384;  // symbols; at most 16383 wait

// (i + 1) mod 4096.
uint16_t NextRxIndex(uint16_t i);
// (i + 1) mod 16384.
uint16_t NextTxIndex(uint16_t i);

class Rings {
 public:
  // Empties both rings (all four indexes to 0). Only while no reader runs.
  void Reset();

  // Reader side: takes the next queued symbol, or the idle symbol when empty
  // (SymReverse while the transmitter is keyed, else SymOff).
  uint8_t NextTxSymbol(bool keyed);
  // Main side: appends one symbol; the caller has made sure the queue is not full.
  void PutTxSymbol(uint8_t s);
  // Main side: whether one more symbol would fill the last free position.
  bool TxQueueFull() const;
  // Symbols queued and not yet taken (not counting those a discard has yet to drop).
  uint16_t QueuedSymbols() const;
  // Main side: drops every symbol queued so far. The reader drops them as it takes
  // its next symbol, since only the reader may move TxTail; symbols queued after
  // this call are kept.
  void DiscardTxQueue();

  // Reader side: stores one sample (bit 0 already cleared) and publishes it.
  void StoreRxSample(uint8_t sample);
  // Main side: takes the next sample; false when the ring is empty.
  bool TakeRxSample(uint8_t* sample);
  // Main side: whether a sample is waiting.
  bool RxPending() const { return RxHead.load(std::memory_order_acquire) != RxTail; }
  // Main side: the index of the next sample to take (moves with every sample taken).
  uint16_t rx_tail() const { return RxTail; }

 private:
  std::array<std::atomic<uint8_t>, kRxRingSize> RxRing{};
  std::atomic<uint16_t> RxHead{0};  // written by the reader thread
  uint16_t RxTail = 0;              // main loop only
  std::array<std::atomic<uint8_t>, kTxQueueSize / 4> TxQueue{};
  std::atomic<uint16_t> TxHead{0};  // written by the main loop
  std::atomic<uint16_t> TxTail{0};  // written by the reader thread
  // Where a discard asked the reader to move TxTail to, or kNoDiscard.
  static constexpr uint32_t kNoDiscard = 0xFFFFFFFF;
  std::atomic<uint32_t> TxDiscardTo{kNoDiscard};  // written by the main loop, cleared by the reader
};

}  // namespace kavel
