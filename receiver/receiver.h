// One receive channel of the terminal: the demodulator with its symbol clock, the
// carrier detector, the two character decoders and the AFC rule. It takes the
// modem's phase samples one at a time and reports what it finds through
// ReceiverEvents: carrier detect switching, characters that pass the squelch, each
// decision's phase change (for the scope) and AFC steps. It owns no screen, file or
// frequency: the main channel's owner draws and retunes, a browser channel's owner
// keeps its own text. A new Receiver is the start-up state.
#pragma once

#include <array>
#include <cstdint>

#include "alphabet/alphabet.h"
#include "receiver/afc.h"

namespace kavel {

// What a receiver reports, in the order it happens within one sample.
class ReceiverEvents {
 public:
  virtual ~ReceiverEvents() = default;
  // Carrier detect has switched to on (by 18 bits of a kind, or by hand).
  virtual void DcdChanged(bool on) = 0;
  // A character that passed the squelch (carrier detect on, or the squelch bypassed).
  virtual void RxChar(uint8_t c) = 0;
  // A decision's phase change d (the DecisionPhase), for the scope.
  virtual void PhasePlotted(uint8_t d) = 0;
  // A locked decision with AFC on: the receive frequency should move by
  // AfcFollow(hz, d) (the owner holds it still while transmitting).
  virtual void AfcStep(uint8_t d) = 0;
};

// Everything a receiver remembers between samples, under its established names.
struct ReceiverState {
  // Demodulator.
  std::array<uint8_t, 16> PhaseHistory{};
  uint16_t HistoryIndex = 0;
  int16_t SymbolClock = 0;
  uint8_t JumpPhase = 0;
  uint8_t DecisionPhase = 0;
  // Carrier detect and decoders.
  uint8_t ReversalRun = 0;
  uint8_t SteadyRun = 0;
  uint8_t AsciiState = 0;
  uint8_t AsciiShift = 0;
  uint16_t VaricodeShift = 0;
  bool VaricodeOverflow = false;
  // Switches.
  bool DcdOn = false;
  bool AfcOn = false;
  AlphabetKind AlphabetMode = amAscii;
  bool RxSquelchBypass = false;  // characters pass as if DcdOn were set (offline decoding)
};

class Receiver {
 public:
  // Neither is owned; both must outlive the receiver.
  Receiver(const Alphabet* alphabet, ReceiverEvents* events)
      : alphabet_(alphabet), events_(events) {}

  // One phase sample (bit 0 clear): compares it with the sample one symbol earlier,
  // keeps the symbol clock in step with the phase jumps and, once per symbol at the
  // clock's overflow, decides a bit (1 steady, 0 reversal) for DecodeBit, reports
  // the phase change and, when locked with AFC on, an AFC step.
  void ProcessSample(uint8_t x);

  // One decided bit: true = steady, false = reversal. Carrier detect first, then the
  // decoder of the current alphabet.
  void DecodeBit(bool bit);
  void CountCarrier(bool bit);
  // ASCII framing works on the inverted bit: 1 = reversal.
  void AsciiBit(bool level);
  void VaricodeBit(bool bit);

  // Switches carrier detect; reports only a change.
  void SetDcd(bool on);
  // The runs of reversals and steady symbols start again: the decisions so far were
  // made at another receive frequency (a capture) and say nothing of the carrier.
  void RestartCarrierRuns() { state_.ReversalRun = state_.SteadyRun = 0; }
  void SetAfc(bool on) { state_.AfcOn = on; }
  void SetAlphabet(AlphabetKind mode) { state_.AlphabetMode = mode; }
  void SetSquelchBypass(bool on) { state_.RxSquelchBypass = on; }

  bool DcdOn() const { return state_.DcdOn; }
  bool AfcOn() const { return state_.AfcOn; }
  AlphabetKind AlphabetMode() const { return state_.AlphabetMode; }

  const ReceiverState& state() const { return state_; }
  // For tests that start from a particular clock or decoder state.
  ReceiverState& state_for_test() { return state_; }

 private:
  // A decoded character: reported when it passes the squelch.
  void ShowRxChar(uint8_t c);

  const Alphabet* alphabet_;
  ReceiverEvents* events_;
  ReceiverState state_;
};

}  // namespace kavel
