// Small helpers for the transmitter tests: symbols written as letters so that an
// expected transmission reads as a string ('R' reversal, 'S' steady, '.' carrier off),
// and the symbols an encoder gives for a text, for comparing whole transmissions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/contract.h"
#include "link/rings.h"
#include "tests/fakes/fakes.h"
#include "transmitter/encoders.h"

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

// Everything queued so far, drained as the reader thread would take it.
inline std::string DrainedLetters() {
  std::string out;
  for (uint8_t s : DrainTxQueue()) out.push_back(SymbolLetter(s));
  return out;
}

inline std::string Repeated(char letter, size_t n) { return std::string(n, letter); }

// The symbols SendCodedChar queues for text in the current alphabet, drained a
// character at a time so that any length fits. Leaves the queue empty, so call it
// after draining what is under test.
inline std::string Encoded(const std::string& text) {
  std::string out = DrainedLetters();
  for (char c : text) {
    SendCodedChar(static_cast<uint8_t>(c));
    out += DrainedLetters();
  }
  return out;
}

}  // namespace kavel::testing
