// SDL key events, built by hand (no window), as PC key codes: text in CP437, the
// keys that type nothing, function keys with their modifiers, the second bindings,
// and no stray text after a Ctrl or Alt combination.
#include "platform/sdl/sdl_keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kavel {
namespace {

using Codes = std::vector<uint8_t>;

SDL_Event KeyDown(SDL_Keycode sym, uint16_t mod = KMOD_NONE, bool repeat = false) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.repeat = repeat ? 1 : 0;
  e.key.keysym.sym = sym;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
  e.key.keysym.mod = mod;
  return e;
}

SDL_Event KeyUp(SDL_Keycode sym) {
  SDL_Event e = KeyDown(sym);
  e.type = SDL_KEYUP;
  e.key.state = SDL_RELEASED;
  return e;
}

SDL_Event TextInput(const char* utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
  return e;
}

class SdlKeysTest : public ::testing::Test {
 protected:
  SdlKeysTest() { ResetSdlKeyMapping(); }
  Codes Map(std::initializer_list<SDL_Event> events) {
    Codes codes;
    for (const SDL_Event& e : events) MapSdlKeyEvent(e, &codes);
    return codes;
  }
};

TEST_F(SdlKeysTest, KeysThatTypeNothing) {
  struct Case {
    SDL_Keycode sym;
    uint16_t mod;
    Codes codes;
  };
  const Case kCases[] = {
      {SDLK_RETURN, KMOD_NONE, {13}},
      {SDLK_KP_ENTER, KMOD_NONE, {13}},
      {SDLK_BACKSPACE, KMOD_NONE, {8}},
      {SDLK_ESCAPE, KMOD_NONE, {27}},
      {SDLK_TAB, KMOD_NONE, {9}},
      {SDLK_F1, KMOD_NONE, {0, 59}},
      {SDLK_F10, KMOD_NONE, {0, 68}},
      {SDLK_F10, KMOD_NUM | KMOD_CAPS, {0, 68}},  // lock states are no modifiers
      {SDLK_F1, KMOD_LALT, {0, 104}},
      {SDLK_F1, KMOD_LSHIFT, {0, 0x54}},
      {SDLK_F10, KMOD_RSHIFT, {0, 0x5D}},
      {SDLK_c, KMOD_LALT, {0, 46}},
      {SDLK_w, KMOD_LALT | KMOD_LSHIFT, {0, 17}},
      {SDLK_c, KMOD_RALT, {}},  // AltGr types its text instead
      {SDLK_F2, KMOD_RALT, {0, 105}},
      {SDLK_F1, KMOD_LCTRL, {0, 104}},  // the binding desktops leave alone
      {SDLK_F2, KMOD_RCTRL, {0, 105}},
      {SDLK_q, KMOD_LCTRL, {0, 68}},
      {SDLK_F3, KMOD_LALT, {0, 106}},
      {SDLK_F3, KMOD_LCTRL, {0, 96}},
      {SDLK_F1, KMOD_LSHIFT, {0, 84}},
      {SDLK_LEFT, KMOD_NONE, {0, 75}},
      {SDLK_RIGHT, KMOD_NONE, {0, 77}},
      {SDLK_UP, KMOD_NONE, {0, 72}},
      {SDLK_DOWN, KMOD_LSHIFT, {0, 80}},
      {SDLK_HOME, KMOD_NONE, {0, 71}},
      {SDLK_a, KMOD_NONE, {}},  // its text comes as SDL_TEXTINPUT
      {SDLK_a, KMOD_LCTRL, {}},
      {SDLK_q, KMOD_LALT, {0, 16}},  // Alt and a letter: its PC code
      {SDLK_b, KMOD_LALT, {0, 48}},
      {SDLK_c, KMOD_LCTRL, {3}},
      {SDLK_PAGEUP, KMOD_LSHIFT, {0, 200}},
      {SDLK_PAGEDOWN, KMOD_RSHIFT, {0, 201}},
      {SDLK_PAGEUP, KMOD_NONE, {0, 73}},
      {SDLK_END, KMOD_NONE, {0, 79}},
      {SDLK_RETURN, KMOD_LCTRL, {}},
      {SDLK_F11, KMOD_NONE, {}},
      {SDLK_LCTRL, KMOD_LCTRL, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(SDL_GetKeyName(c.sym)) + " mod " + std::to_string(c.mod));
    EXPECT_EQ(Map({KeyDown(c.sym, c.mod)}), c.codes);
  }
}

TEST_F(SdlKeysTest, HeldCommandKeysActOnceButArrowsRepeat) {
  EXPECT_EQ(Map({KeyDown(SDLK_F5), KeyDown(SDLK_F5, KMOD_NONE, true)}), (Codes{0, 63}));
  EXPECT_EQ(Map({KeyDown(SDLK_q, KMOD_LCTRL), KeyDown(SDLK_q, KMOD_LCTRL, true)}), (Codes{0, 68}));
  EXPECT_EQ(Map({KeyDown(SDLK_RIGHT), KeyDown(SDLK_RIGHT, KMOD_NONE, true)}),
            (Codes{0, 77, 0, 77}));
  EXPECT_EQ(Map({KeyDown(SDLK_BACKSPACE), KeyDown(SDLK_BACKSPACE, KMOD_NONE, true)}),
            (Codes{8, 8}));
}

TEST_F(SdlKeysTest, TextAfterACtrlOrAltCombinationIsSwallowed) {
  // SDL may send the letter of Ctrl-Q or Alt-Q as text too; it must not be typed.
  EXPECT_EQ(Map({KeyDown(SDLK_q, KMOD_LCTRL), TextInput("q"), KeyUp(SDLK_q)}), (Codes{0, 68}));
  EXPECT_EQ(Map({KeyDown(SDLK_x, KMOD_LALT), TextInput("x"), KeyUp(SDLK_x)}), (Codes{0, 45}))
      << "the command, without its text";
  EXPECT_EQ(Map({KeyDown(SDLK_1, KMOD_LCTRL | KMOD_LSHIFT), TextInput("!")}), Codes{});
  // The next plain key types again, and so does AltGr (the right Alt).
  EXPECT_EQ(Map({KeyDown(SDLK_a), TextInput("a")}), (Codes{'a'}));
  EXPECT_EQ(Map({KeyDown(SDLK_e, KMOD_RALT), TextInput("\xC3\xA9")}), (Codes{0x82}));
  // A combination that sent no text does not eat text that arrives after its key is up.
  EXPECT_EQ(Map({KeyDown(SDLK_q, KMOD_LCTRL), KeyUp(SDLK_q), TextInput("k")}), (Codes{0, 68, 'k'}));
}

TEST_F(SdlKeysTest, TextBecomesCp437AndWhatItCannotShowIsDropped) {
  struct Case {
    const char* utf8;
    Codes codes;
  };
  const Case kCases[] = {
      {"Hello, world!", {'H', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o', 'r', 'l', 'd', '!'}},
      {"\xC3\xBC", {0x81}},                // u with diaeresis
      {"\xC3\x87\xC3\xA9", {0x80, 0x82}},  // C cedilla, e acute
      {"\xC3\x9F", {0xE1}},                // sharp s
      {"\xCE\xB2", {0xE1}},                // Greek beta shares its glyph
      {"\xC2\xB0", {0xF8}},                // degree sign
      {"\xE2\x94\x80", {0xC4}},            // box-drawing horizontal
      {"\xE2\x82\xAC", {}},                // euro sign: not in CP437
      {"\xC3\x80", {}},                    // A grave: no glyph of its own
      {"\xF0\x9F\x98\x80", {}},            // emoji
      {"\xE2\x98\xBA", {}},                // the smiley glyph of code 1 is a control
      {"\t\x7F", {}},                      // control characters
      {"a\xC3", {'a'}},                    // cut short
      {"\xC0\xAF"
       "b",
       {'b'}},  // overlong slash
      {"\xED\xA0\x80"
       "c",
       {'c'}},               // a surrogate
      {"\x80z", {'z'}},      // a stray continuation byte
      {"\xC2\xA0", {0xFF}},  // no-break space
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.utf8);
    Codes codes;
    Utf8ToCp437(c.utf8, &codes);
    EXPECT_EQ(codes, c.codes);
  }
}

TEST_F(SdlKeysTest, EveryUpperCodeIsReachedAndNoControlIs) {
  std::vector<bool> reached(256, false);
  for (char32_t u = 0; u < 0x10000; ++u) reached[UnicodeToCp437(u)] = true;
  for (int code = 1; code < 256; ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(reached[static_cast<size_t>(code)], code >= 32 && code != 127);
  }
}

// What is copied leaves as UTF-8 and, typed back, gives the same codes.
TEST_F(SdlKeysTest, Cp437TextBecomesUtf8AndBack) {
  EXPECT_EQ(Cp437ToUtf8("de PA3XYZ\n"), "de PA3XYZ\n");
  EXPECT_EQ(Cp437ToUtf8("\x81\xE1"), "\xC3\xBC\xCE\xB2");  // the glyph of 0xE1 is beta and sharp s
  EXPECT_EQ(Cp437ToUtf8("\xB0\xDB"), "\xE2\x96\x91\xE2\x96\x88");
  std::string every;
  for (int c = 32; c < 256; ++c) {
    if (c != 127) every.push_back(static_cast<char>(c));  // DEL is no character to type
  }
  Codes back;
  Utf8ToCp437(Cp437ToUtf8(every), &back);
  EXPECT_EQ(back, Codes(every.begin(), every.end()));
}

TEST_F(SdlKeysTest, OtherEventsGiveNothing) {
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  SDL_Event editing{};
  editing.type = SDL_TEXTEDITING;
  std::strcpy(editing.edit.text, "x");
  EXPECT_EQ(Map({motion, editing, KeyUp(SDLK_a)}), Codes{});
}

}  // namespace
}  // namespace kavel
