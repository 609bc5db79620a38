// SDL2 key mapping.
// The PC keyboard delivered a character code or 0 and a scan code; SDL delivers key
// presses and, separately, the text they type. Text comes from SDL_TEXTINPUT so that
// the layout, dead keys and compose work; keys that type nothing come from SDL_KEYDOWN.
// A Ctrl or Alt combination is a command or nothing, so the text SDL may send after
// it is swallowed. The right Alt is AltGr on many layouts and keeps its text.
#include "platform/sdl/sdl_keys.h"

#include <cstring>
#include <iterator>

#include "platform/key_codes.h"

namespace kavel {

namespace {

struct Cp437Entry {
  char32_t unicode;
  uint8_t code;
};

// Codes 128..255 and every Unicode character their glyph shows, from console-data.
constexpr Cp437Entry kCp437Upper[] = {
#include "platform/cp437_unicode.inc"
};

// Set by a key pressed with Ctrl or the left Alt, until the next key event: the
// SDL_TEXTINPUT that follows such a key belongs to it and is dropped.
bool SwallowText = false;

void Extended(uint8_t code, std::vector<uint8_t>* codes) {
  codes->push_back(0);
  codes->push_back(code);
}

// The PC's extended code of a navigation key, or 0.
uint8_t NavigationCode(SDL_Keycode sym) {
  switch (sym) {
    case SDLK_UP:
      return kKeyUp;
    case SDLK_DOWN:
      return kKeyDown;
    case SDLK_LEFT:
      return kKeyLeft;
    case SDLK_RIGHT:
      return kKeyRight;
    case SDLK_HOME:
      return kKeyHome;
    case SDLK_END:
      return kKeyEnd;
    case SDLK_PAGEUP:
      return kKeyPgUp;
    case SDLK_PAGEDOWN:
      return kKeyPgDn;
    case SDLK_INSERT:
      return kKeyInsert;
    case SDLK_DELETE:
      return kKeyDelete;
    default:
      return 0;
  }
}

void MapKeyDown(const SDL_KeyboardEvent& key, std::vector<uint8_t>* codes) {
  const SDL_Keycode sym = key.keysym.sym;
  const bool ctrl = (key.keysym.mod & KMOD_CTRL) != 0;
  const bool alt = (key.keysym.mod & KMOD_ALT) != 0;
  const bool shift = (key.keysym.mod & KMOD_SHIFT) != 0;
  const bool repeat = key.repeat != 0;
  SwallowText = ctrl || (key.keysym.mod & KMOD_LALT) != 0;

  if (sym >= SDLK_F1 && sym <= SDLK_F10) {
    // A held function key would flip its switch on and off; it acts once a press.
    if (repeat) return;
    const auto n = static_cast<uint8_t>(sym - SDLK_F1);
    if (ctrl && n <= 1) {
      Extended(kKeyAltF1 + n, codes);  // Ctrl-F1 and Ctrl-F2 stand in for Alt-F1 and Alt-F2
    } else if (alt) {
      Extended(kKeyAltF1 + n, codes);
    } else if (ctrl) {
      Extended(kKeyCtrlF1 + n, codes);
    } else if (shift) {
      Extended(kKeyShiftF1 + n, codes);
    } else {
      Extended(kKeyF1 + n, codes);
    }
    return;
  }
  if (const uint8_t nav = NavigationCode(sym); nav != 0) {
    if (shift && !ctrl && !alt && nav == kKeyPgUp) {
      Extended(kKeyShiftPgUp, codes);
    } else if (shift && !ctrl && !alt && nav == kKeyPgDn) {
      Extended(kKeyShiftPgDn, codes);
    } else {
      Extended(nav, codes);
    }
    return;
  }
  if (sym == SDLK_q && ctrl && !alt) {
    if (!repeat) Extended(kKeyF10, codes);  // Ctrl-Q stands in for F10
    return;
  }
  if (sym == SDLK_c && ctrl && !alt) {
    if (!repeat) codes->push_back(kKeyCtrlC);
    return;
  }
  // The left Alt and a letter, by the letter the layout gives the key: the PC's code
  // for Alt and that letter. The right Alt is AltGr on many layouts, typing text.
  if ((key.keysym.mod & KMOD_LALT) != 0 && !ctrl && sym >= SDLK_a && sym <= SDLK_z) {
    if (!repeat) Extended(AltLetterCode(static_cast<char>('a' + (sym - SDLK_a))), codes);
    return;
  }
  if (ctrl || alt) return;
  switch (sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      codes->push_back(kKeyEnter);
      break;
    case SDLK_BACKSPACE:
      codes->push_back(kKeyBackspace);
      break;
    case SDLK_ESCAPE:
      codes->push_back(kKeyEscape);
      break;
    case SDLK_TAB:
      if (shift) {
        Extended(kKeyShiftTab, codes);
      } else {
        codes->push_back(kKeyTab);
      }
      break;
    default:
      break;  // printable keys arrive as SDL_TEXTINPUT
  }
}

// Decodes one UTF-8 character at s[*i], moving *i past it; false for a malformed
// sequence, of which one byte is skipped.
bool NextCodePoint(std::string_view s, size_t* i, char32_t* u) {
  const auto lead = static_cast<unsigned char>(s[*i]);
  int length = 0;
  char32_t value = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    *u = lead;
    ++*i;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, least = 0x10000;
  } else {
    ++*i;
    return false;
  }
  if (*i + static_cast<size_t>(length) > s.size()) {
    ++*i;
    return false;
  }
  for (int k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(s[*i + static_cast<size_t>(k)]);
    if ((next & 0xC0) != 0x80) {
      ++*i;
      return false;
    }
    value = (value << 6) | (next & 0x3F);
  }
  // Overlong forms, surrogates and values past Unicode are not characters.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++*i;
    return false;
  }
  *i += static_cast<size_t>(length);
  *u = value;
  return true;
}

}  // namespace

uint8_t UnicodeToCp437(char32_t u) {
  if (u >= 0x20 && u < 0x7F) return static_cast<uint8_t>(u);
  for (const Cp437Entry& entry : kCp437Upper) {
    if (entry.unicode == u) return entry.code;
  }
  return 0;
}

void Utf8ToCp437(std::string_view utf8, std::vector<uint8_t>* codes) {
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t u = 0;
    if (!NextCodePoint(utf8, &i, &u)) continue;
    if (const uint8_t code = UnicodeToCp437(u); code != 0) codes->push_back(code);
  }
}

void MapSdlKeyEvent(const SDL_Event& event, std::vector<uint8_t>* codes) {
  switch (event.type) {
    case SDL_KEYDOWN:
      MapKeyDown(event.key, codes);
      break;
    case SDL_KEYUP:
      SwallowText = false;
      break;
    case SDL_TEXTINPUT:
      if (SwallowText) {
        SwallowText = false;
        break;
      }
      Utf8ToCp437(
          std::string_view(event.text.text, strnlen(event.text.text, sizeof event.text.text)),
          codes);
      break;
    default:
      break;
  }
}

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string utf8;
  for (char ch : cp437) {
    const auto code = static_cast<uint8_t>(ch);
    char32_t u = code;
    if (code >= 128) {
      for (const Cp437Entry& entry : kCp437Upper) {
        if (entry.code == code) {
          u = entry.unicode;
          break;
        }
      }
    }
    if (u < 0x80) {
      utf8.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
      utf8.push_back(static_cast<char>(0xC0 | (u >> 6)));
      utf8.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
      utf8.push_back(static_cast<char>(0xE0 | (u >> 12)));
      utf8.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
  }
  return utf8;
}

void ResetSdlKeyMapping() { SwallowText = false; }

}  // namespace kavel
