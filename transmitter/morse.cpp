// Morse identification: on-off keying of the carrier through the symbol queue.
// Key down is SymSteady and key up SymOff, every element timed in whole symbol
// periods: dit 2, dah 6, the gap after each element 2, after a character 2 + 4.
// Neither procedure keys the transmitter; the symbols follow whatever is queued.
#include <string>

#include "link/contract.h"
#include "transmitter/transmitter.h"

namespace kavel {

// Codes 32..95. Elements from the top bit down, 0 dit and 1 dah, then the end bit.
const std::array<uint8_t, 64> MorseTable = {
    0x80, 0xAC, 0x4A, 0x16, 0x00, 0x00, 0x00, 0x7A,  //   ! " # $ % & '
    0xB4, 0xB6, 0x54, 0x14, 0xCE, 0x86, 0x56, 0x94,  // ( ) * + , - . /
    0xFC, 0x7C, 0x3C, 0x1C, 0x0C, 0x04, 0x84, 0xC4,  // 0 1 2 3 4 5 6 7
    0xE4, 0xF4, 0x00, 0xAA, 0x00, 0x8C, 0x44, 0x32,  // 8 9 : ; < = > ?
    0x00, 0x60, 0x88, 0xA8, 0x90, 0x40, 0x28, 0xD0,  // @ A B C D E F G
    0x08, 0x20, 0x78, 0xB0, 0x48, 0xE0, 0xA0, 0xF0,  // H I J K L M N O
    0x68, 0xD8, 0x50, 0x10, 0xC0, 0x30, 0x18, 0x70,  // P Q R S T U V W
    0x98, 0xB8, 0xC8, 0x58, 0xE8, 0x6C, 0x00, 0x00,  // X Y Z [ \ ] ^ _
};

namespace {

constexpr uint8_t kFirstMorseChar = 32;
constexpr uint8_t kLastMorseChar = 95;
constexpr uint8_t kEndBitOnly = 0x80;
constexpr int kDitLength = 2;
constexpr int kDahLength = 6;
constexpr int kElementGap = 2;
constexpr int kEndGap = 2;  // on top of the gap after the last element
constexpr const char* kIdPrefix = "  de";

uint8_t UpperCase(uint8_t c) {
  return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

}  // namespace

void Transmitter::Repeat(uint8_t sym, int count) {
  for (int i = 0; i < count; ++i) SendSymbol(sym);
}

void Transmitter::SendMorseChar(uint8_t ch) {
  if (ch < kFirstMorseChar || ch > kLastMorseChar) return;
  uint8_t code = MorseTable[ch - kFirstMorseChar];
  while (code != 0) {
    if (code == kEndBitOnly) {
      Repeat(SymOff, kEndGap);
    } else if (code > kEndBitOnly) {
      Repeat(SymSteady, kDahLength);
    } else {
      Repeat(SymSteady, kDitLength);
    }
    Repeat(SymOff, kElementGap);
    code = static_cast<uint8_t>(code << 1);
  }
}

void Transmitter::SendCwId() {
  // The whole callsign goes out: a portable or prefixed call ("DL/G4ABC") identifies
  // the station only when sent in full.
  std::string text = kIdPrefix;
  text += settings_->Callsign.substr(0, kMaxCallsignLength);
  for (char c : text) SendMorseChar(UpperCase(static_cast<uint8_t>(c)));
}

}  // namespace kavel
