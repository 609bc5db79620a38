// Sample ring and symbol queue.
#include "link/rings.h"

#include "link/contract.h"

namespace kavel {

// Passes samples and symbols between two threads without a lock. An index moves on only after its
// slot has been written or read, so the release store hands over the slot along with the index.
// Equal indexes mean empty, which is why the transmit queue must keep one position free. A discard
// is only a request left in TxDiscardTo, which the reader applies before it takes a symbol.
uint16_t NextRxIndex(uint16_t i) { return static_cast<uint16_t>((i + 1) % kRxRingSize); }

uint16_t NextTxIndex(uint16_t i) { return static_cast<uint16_t>((i + 1) % kTxQueueSize); }

void Rings::Reset() {
  TxDiscardTo.store(kNoDiscard, std::memory_order_release);
  RxHead.store(0, std::memory_order_release);
  RxTail = 0;
  TxHead.store(0, std::memory_order_release);
  TxTail.store(0, std::memory_order_release);
}

uint8_t Rings::NextTxSymbol(bool keyed) {
  // Fetching and clearing the request in one step keeps a discard posted just afterwards from
  // being wiped out; it waits for the next call.
  if (const uint32_t to = TxDiscardTo.exchange(kNoDiscard, std::memory_order_acq_rel);
      to != kNoDiscard) {
    TxTail.store(static_cast<uint16_t>(to), std::memory_order_release);
  }
  const uint16_t tail = TxTail.load(std::memory_order_relaxed);  // this side's own index
  const uint16_t head = TxHead.load(std::memory_order_acquire);
  if (head == tail) return keyed ? SymReverse : SymOff;
  const uint8_t byte = TxQueue[tail / 4].load(std::memory_order_relaxed);
  // The lowest two bits go first: tail 5 reads bits 2 and 3 of byte 1.
  const uint8_t symbol = (byte >> (2 * (tail % 4))) & 3;
  TxTail.store(NextTxIndex(tail), std::memory_order_release);
  return symbol;
}

void Rings::DiscardTxQueue() {
  TxDiscardTo.store(TxHead.load(std::memory_order_relaxed), std::memory_order_release);
}

void Rings::PutTxSymbol(uint8_t s) {
  const uint16_t head = TxHead.load(std::memory_order_relaxed);
  const int shift = 2 * (head % 4);
  const uint8_t t = static_cast<uint8_t>(s << shift);
  const uint8_t mask = static_cast<uint8_t>(3 << shift);
  std::atomic<uint8_t>& slot = TxQueue[head / 4];
  const uint8_t old = slot.load(std::memory_order_relaxed);
  // Changes only the two bits under mask, so neighbours still waiting in this byte survive.
  slot.store(static_cast<uint8_t>(old ^ ((old ^ t) & mask)), std::memory_order_relaxed);
  TxHead.store(NextTxIndex(head), std::memory_order_release);
}

// A pending discard frees no room here until the reader has moved TxTail.
bool Rings::TxQueueFull() const {
  return NextTxIndex(TxHead.load(std::memory_order_relaxed)) ==
         TxTail.load(std::memory_order_acquire);
}

uint16_t Rings::QueuedSymbols() const {
  const uint16_t head = TxHead.load(std::memory_order_acquire);
  const uint32_t to = TxDiscardTo.load(std::memory_order_acquire);
  const uint16_t tail = to != kNoDiscard ? static_cast<uint16_t>(to)
                                         : TxTail.load(std::memory_order_acquire);
  // The mask undoes the wrap: head 3 and tail 16380 give 7.
  return static_cast<uint16_t>((head - tail) & (kTxQueueSize - 1));
}

void Rings::StoreRxSample(uint8_t sample) {
  const uint16_t head = RxHead.load(std::memory_order_relaxed);
  RxRing[head].store(sample, std::memory_order_relaxed);
  RxHead.store(NextRxIndex(head), std::memory_order_release);
}

bool Rings::TakeRxSample(uint8_t* sample) {
  if (RxHead.load(std::memory_order_acquire) == RxTail) return false;
  *sample = RxRing[RxTail].load(std::memory_order_relaxed);
  RxTail = NextRxIndex(RxTail);
  return true;
}

}  // namespace kavel
