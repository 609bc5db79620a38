// SDL2 key events as the PC codes the keyboard commands expect: typed text as
// code page 437 (characters without a CP437 code dropped), Enter 13, Backspace 8,
// Escape 27, function keys, arrows and Alt-F1/Alt-F2 as 0 and the extended code,
// and the second bindings Ctrl-F1, Ctrl-F2 and Ctrl-Q for keys desktops take.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace kavel {

// Appends the codes an SDL_KEYDOWN or SDL_TEXTINPUT event gives; other events add nothing.
void MapSdlKeyEvent(const SDL_Event& event, std::vector<uint8_t>* codes);

// Appends the CP437 codes of UTF-8 text, dropping what CP437 cannot show.
void Utf8ToCp437(std::string_view utf8, std::vector<uint8_t>* codes);

}  // namespace kavel
