// Symbol sending and transmitter keying.
// Every transmit symbol enters the queue here. Before each one the receiver takes a
// step, and while the queue is full it keeps stepping, so reception never stops
// however much text is queued. The link's reader drains the queue at the modem's pace.
#include "link/contract.h"
#include "transmitter/transmitter.h"

namespace kavel {

namespace {

constexpr int kFullQueueWaitMs = 1;

}  // namespace

void Transmitter::SendSymbol(uint8_t sym) {
  // Once the program is told to stop, pending transmissions unwind without queuing,
  // so a wait for a modem that no longer asks cannot keep the program from shutting down.
  if (Stopping()) return;
  for (;;) {
    const bool received = events_->ReceiveStep();
    if (!rings_->TxQueueFull()) break;
    // Nothing to demodulate and no room: keep the window alive and sleep a little
    // instead of spinning while the modem catches up.
    if (!received) events_->IdleWait(kFullQueueWaitMs);
    if (Stopping()) return;
  }
  rings_->PutTxSymbol(sym);
}

void Transmitter::SetTx(bool on) {
  if (on == TxOn()) return;
  events_->TxSwitching(on);
  // TxOn changes before the preamble is queued: the idle symbol the modem gets when the
  // queue runs dry must already be the new state's.
  tuning_->TxOn.store(on, std::memory_order_release);
  const uint8_t fill = on ? SymReverse : SymSteady;
  for (int i = 0; i < kPreambleLength; ++i) SendSymbol(fill);
  events_->TxSwitched(on);
}

void Transmitter::AbortTransmission() {
  const bool on_air = OnAir();
  rings_->DiscardTxQueue();
  EndAutomaticModes();
  if (state_.FileSending) {
    CloseSendFile();
    SetFileSending(false);
  }
  if (!on_air) return;
  // A CQ or beacon has already unkeyed (its postamble and Morse ID are queued): only
  // a keyed transmitter has a label to change.
  const bool keyed = TxOn();
  if (keyed) events_->TxSwitching(false);
  tuning_->TxOn.store(false, std::memory_order_release);
  if (Stopping()) {
    // A signal is ending the program: no receive steps and no waiting, but the
    // postamble still goes in where the emptied queue has room, so the over ends
    // as it does on F10 rather than cut.
    for (int i = 0; i < kAbortPostambleLength && !rings_->TxQueueFull(); ++i) rings_->PutTxSymbol(SymSteady);
  } else {
    Repeat(SymSteady, kAbortPostambleLength);
  }
  if (keyed) events_->TxSwitched(false);
}

}  // namespace kavel
