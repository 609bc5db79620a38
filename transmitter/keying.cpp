// Symbol sending and transmitter switching.
#include "transmitter/keying.h"

#include "link/rings.h"
#include "receiver/demodulator.h"

namespace kavel {

const LabelTable TxLabel = {"F5: TX OFF", "F5: TX ON"};

void SendSymbol(uint8_t sym) {
  ProcessSample();
  if (TxQueueFull()) return;
  PutTxSymbol(sym);
}

void SetTx(bool on) { TxOn = on; }

}  // namespace kavel
