// Symbol sending and transmitter keying. SendSymbol is the one way into TxQueue:
// it runs the demodulator before every symbol and keeps running it while the queue
// is full. SetTx keys the transmitter with a 37-symbol preamble or postamble.
#pragma once

#include <cstdint>

#include "console/labels.h"

namespace kavel {

inline constexpr int kPreambleLength = 37;
extern const LabelTable TxLabel;

// Queues one symbol, demodulating while it waits for room.
void SendSymbol(uint8_t sym);
// Keys the transmitter on or off; nothing happens when on equals TxOn.
void SetTx(bool on);

}  // namespace kavel
