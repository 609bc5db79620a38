// Keyboard commands: one key a pass. Ordinary characters go to CharHandler
// (TransmitChar, or FileNameKey while a file name is typed); F1..F10, Left, Right,
// Alt-F1 and Alt-F2 are commands; a pass without a key feeds the file pump.
#pragma once

#include <cstdint>

namespace kavel {

// Extended key codes, delivered after a 0.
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
inline constexpr uint8_t kKeyUp = 72;
inline constexpr uint8_t kKeyLeft = 75;
inline constexpr uint8_t kKeyRight = 77;
inline constexpr uint8_t kKeyDown = 80;
inline constexpr uint8_t kKeyAltF1 = 104;
inline constexpr uint8_t kKeyAltF2 = 105;

using CharHandlerProc = void (*)(uint8_t c);
extern CharHandlerProc CharHandler;

// Handles at most one key, or pumps the file when none is waiting.
void HandleKeyboard();

// Back to start-up values (tests).
void ResetKeyboard();

}  // namespace kavel
