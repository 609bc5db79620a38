// SDL2 key events as the PC codes the keyboard commands expect: typed text as
// code page 437 (characters without a CP437 code dropped), Enter 13, Backspace 8,
// Tab 9, Escape 27, Ctrl-C 3, function keys (with Shift, Ctrl or Alt), arrows,
// Shift-PgUp/PgDn and the left Alt with a letter as 0 and the extended code, and the
// second bindings Ctrl-F1, Ctrl-F2 and Ctrl-Q for keys desktops take.
// A key pressed with Ctrl or the left Alt gives no text.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavel {

// Appends the codes an SDL_KEYDOWN or SDL_TEXTINPUT event gives; other events add
// nothing. Events must come in the order SDL delivers them (a key's SDL_KEYDOWN before
// its SDL_TEXTINPUT), from one thread.
void MapSdlKeyEvent(const SDL_Event& event, std::vector<uint8_t>* codes);

// Appends the CP437 codes of UTF-8 text, dropping control characters, what CP437
// cannot show and malformed sequences.
void Utf8ToCp437(std::string_view utf8, std::vector<uint8_t>* codes);

// The CP437 code showing Unicode character u, or 0 when there is none (controls included).
uint8_t UnicodeToCp437(char32_t u);

// Code page 437 text as UTF-8: each code as the Unicode character its glyph shows
// (controls and ASCII as they are).
std::string Cp437ToUtf8(std::string_view cp437);

// Forgets what the last key pressed was (tests).
void ResetSdlKeyMapping();

}  // namespace kavel
