// Symbol sending and transmitter keying.
// Every transmit symbol enters TxQueue here. Before each one the demodulator takes a
// step, and while the queue is full it keeps stepping, so reception never stops however
// much text is queued. The reader thread drains the queue at the modem's pace.
#include "transmitter/keying.h"

#include "frame/terminal.h"
#include "link/contract.h"
#include "link/rings.h"
#include "platform/platform.h"
#include "receiver/demodulator.h"

namespace kavel {

const LabelTable TxLabel = {"F5: TX OFF", "F5: TX ON"};

namespace {

constexpr int kTxLabelX = 390;
constexpr int kTxLabelY = 15;
constexpr int kFullQueueWaitMs = 1;

bool Stopping() { return StopRequested.load(std::memory_order_relaxed); }

}  // namespace

void SendSymbol(uint8_t sym) {
  // Once the program is told to stop, pending transmissions unwind without queuing,
  // so a wait for a modem that no longer asks cannot keep the program from shutting down.
  if (Stopping()) return;
  for (;;) {
    const uint16_t tail_before = RxTail;
    ProcessSample();
    if (!TxQueueFull()) break;
    if (RxTail == tail_before) {
      // Nothing to demodulate and no room: keep the window alive and sleep a little
      // instead of spinning while the modem catches up.
      Idle* idle = Platform().idle;
      idle->Present();
      idle->Wait(kFullQueueWaitMs);
    }
    if (Stopping()) return;
  }
  PutTxSymbol(sym);
}

void SetTx(bool on) {
  if (on == TxOn.load(std::memory_order_relaxed)) return;
  DrawPanelText(kTxLabelX, kTxLabelY, TxLabel[on ? 0 : 1], kColourBackground);
  // TxOn changes before the preamble is queued: the idle symbol the modem gets when the
  // queue runs dry must already be the new state's.
  TxOn.store(on, std::memory_order_release);
  const uint8_t fill = on ? SymReverse : SymSteady;
  for (int i = 0; i < kPreambleLength; ++i) SendSymbol(fill);
  DrawPanelText(kTxLabelX, kTxLabelY, TxLabel[on ? 1 : 0], kColourText);
}

}  // namespace kavel
