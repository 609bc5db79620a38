// RxRing carries phase samples from the serial reader to the demodulator; TxQueue
// carries two-bit transmit symbols from the transmitter to the reader, four to a
// byte. Each index has one writer; a side writes its slot before it publishes the
// index (release) and the other side reads the index (acquire) before the slot.
// Slots are relaxed atomics: PutTxSymbol rewrites a byte the reader may be reading.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace kavel {

inline constexpr uint16_t kRxRingSize = 4096;
inline constexpr uint16_t kTxQueueSize = 16384;  // symbols; at most 16383 wait

extern std::array<std::atomic<uint8_t>, kRxRingSize> RxRing;
extern std::atomic<uint16_t> RxHead;  // written by the reader thread
extern uint16_t RxTail;               // main loop only
extern std::array<std::atomic<uint8_t>, kTxQueueSize / 4> TxQueue;
extern std::atomic<uint16_t> TxHead;  // written by the main loop
extern std::atomic<uint16_t> TxTail;  // written by the reader thread

// The transmitter is keyed; an empty queue then yields SymReverse, else SymOff.
extern std::atomic<bool> TxOn;

// (i + 1) mod 4096.
uint16_t NextRxIndex(uint16_t i);
// (i + 1) mod 16384.
uint16_t NextTxIndex(uint16_t i);

// Empties both rings (all four indexes to 0).
void ResetRings();

// Reader side: takes the next queued symbol, or the idle symbol by TxOn when empty.
uint8_t NextTxSymbol();
// Main side: appends one symbol; the caller has made sure the queue is not full.
void PutTxSymbol(uint8_t s);
// Main side: whether one more symbol would fill the last free position.
bool TxQueueFull();

// Reader side: stores one sample (bit 0 already cleared) and publishes it.
void StoreRxSample(uint8_t sample);
// Main side: takes the next sample; false when the ring is empty.
bool TakeRxSample(uint8_t* sample);

}  // namespace kavel
