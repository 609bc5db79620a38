// SDL2 key mapping (stand-in: plain ASCII text and F10 only).
#include "platform/sdl/sdl_keys.h"

namespace kavel {

void MapSdlKeyEvent(const SDL_Event& event, std::vector<uint8_t>* codes) {
  if (event.type == SDL_TEXTINPUT) {
    Utf8ToCp437(event.text.text, codes);
  } else if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_F10) {
    codes->push_back(0);
    codes->push_back(68);
  }
}

void Utf8ToCp437(std::string_view utf8, std::vector<uint8_t>* codes) {
  for (char c : utf8) {
    const auto b = static_cast<uint8_t>(c);
    if (b >= 32 && b < 127) codes->push_back(b);
  }
}

}  // namespace kavel
