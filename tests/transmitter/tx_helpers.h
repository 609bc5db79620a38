// Small helpers for the transmitter tests: symbols written as letters so that an
// expected transmission reads as a string ('R' reversal, 'S' steady, '.' carrier off),
// and the symbols an encoder gives for a text, for comparing whole transmissions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "alphabet/alphabet.h"
#include "terminal/terminal.h"
#include "link/contract.h"
#include "link/rings.h"
#include "tests/fakes/fakes.h"

namespace kavel::testing {

inline char SymbolLetter(uint8_t s) {
  switch (s) {
    case SymReverse:
      return 'R';
    case SymSteady:
      return 'S';
    case SymOff:
      return '.';
    default:
      return '?';
  }
}

// Everything the terminal has queued so far, drained as the reader thread would take it.
inline std::string DrainedLetters(Terminal& terminal) {
  std::string out;
  for (uint8_t s : DrainTxQueue(terminal)) out.push_back(SymbolLetter(s));
  return out;
}

inline std::string Repeated(char letter, size_t n) { return std::string(n, letter); }

// The symbols SendCodedChar queues for text in the transmitter's current alphabet,
// drained a character at a time so that any length fits. Leaves the queue empty, so
// call it after draining what is under test.
inline std::string Encoded(Terminal& terminal, const std::string& text) {
  std::string out = DrainedLetters(terminal);
  for (char c : text) {
    terminal.transmitter().SendCodedChar(static_cast<uint8_t>(c));
    out += DrainedLetters(terminal);
  }
  return out;
}

// The alphabet for both receiver and transmitter, without drawing its label.
inline void UseAlphabet(Terminal& terminal, AlphabetKind mode) {
  terminal.receiver().SetAlphabet(mode);
  terminal.transmitter().SetAlphabet(mode);
}

}  // namespace kavel::testing
