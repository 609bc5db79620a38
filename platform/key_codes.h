// The PC keyboard's codes, the one vocabulary of keys: what every keyboard behind the
// Keyboard seam delivers (the SDL mapper, the scripted keyboard, the fakes) and what
// the key commands bind verbs to. An ordinary key is one code; an extended key (a
// function key, an arrow) is a 0 followed by its extended code.
#pragma once

#include <cstdint>

namespace kavel {

// Ordinary codes.
inline constexpr uint8_t kKeyCtrlC = 3;
inline constexpr uint8_t kKeyBackspace = 8;
inline constexpr uint8_t kKeyTab = 9;
inline constexpr uint8_t kKeyEnter = 13;
inline constexpr uint8_t kKeyEscape = 27;

// Extended codes, delivered after a 0.
inline constexpr uint8_t kKeyShiftTab = 15;
inline constexpr uint8_t kKeyF1 = 59;
inline constexpr uint8_t kKeyF2 = 60;
inline constexpr uint8_t kKeyF3 = 61;
inline constexpr uint8_t kKeyF4 = 62;
inline constexpr uint8_t kKeyF5 = 63;
inline constexpr uint8_t kKeyF6 = 64;
inline constexpr uint8_t kKeyF7 = 65;
inline constexpr uint8_t kKeyF8 = 66;
inline constexpr uint8_t kKeyF9 = 67;
inline constexpr uint8_t kKeyF10 = 68;
inline constexpr uint8_t kKeyHome = 71;
inline constexpr uint8_t kKeyUp = 72;
inline constexpr uint8_t kKeyPgUp = 73;
inline constexpr uint8_t kKeyLeft = 75;
inline constexpr uint8_t kKeyRight = 77;
inline constexpr uint8_t kKeyEnd = 79;
inline constexpr uint8_t kKeyDown = 80;
inline constexpr uint8_t kKeyPgDn = 81;
inline constexpr uint8_t kKeyInsert = 82;
inline constexpr uint8_t kKeyDelete = 83;
// Shift-, Ctrl- and Alt-F1; F2..F10 of each follow in order.
inline constexpr uint8_t kKeyShiftF1 = 84;
inline constexpr uint8_t kKeyCtrlF1 = 94;
inline constexpr uint8_t kKeyAltF1 = 104;
inline constexpr uint8_t kKeyAltF2 = 105;
// The PC gave Shift-PgUp and Shift-PgDn as PgUp and PgDn; these two codes, past
// every code the BIOS delivered, tell them apart for scrolling back.
inline constexpr uint8_t kKeyShiftPgUp = 200;
inline constexpr uint8_t kKeyShiftPgDn = 201;

// Alt and a letter: the PC's scan code of the letter's key (Q row 16.., A row 30..,
// Z row 44..), so every letter has one code and none clashes with the keys above.
inline constexpr uint8_t kAltLetterCodes[26] = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // A..M
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // N..Z
};
// The extended code of Alt and letter (either case), or 0 for anything else.
constexpr uint8_t AltLetterCode(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  return letter >= 'A' && letter <= 'Z' ? kAltLetterCodes[letter - 'A'] : 0;
}
// Alt-B gives the station list the keyboard.
inline constexpr uint8_t kKeyAltB = AltLetterCode('B');

}  // namespace kavel
