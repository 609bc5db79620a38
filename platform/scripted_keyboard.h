// A keyboard that types a script: ordinary characters as they stand, a line end as
// Enter (13), {F1}..{F10}, {Alt-F1}, {Alt-F2}, {Left}, {Right}, {Up}, {Down},
// {Enter}, {Esc}, {Backspace} as their PC codes, {{ as a brace, and {wait S} as a
// pause of S seconds before the next key. After the last key it stays idle. Text may
// be turned into the screen's code page on the way (UTF-8 to CP437), as typed text is.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace kavel {

class ScriptedKeyboard : public Keyboard {
 public:
  // now() gives seconds on a steady clock; the default reads the real one.
  explicit ScriptedKeyboard(std::function<double()> now = {});

  // Turns a run of ordinary script text into key codes; without one, bytes stand as they are.
  using TextCodes = std::function<void(std::string_view text, std::vector<uint8_t>* codes)>;
  void SetTextCodes(TextCodes text_codes) { text_codes_ = std::move(text_codes); }

  // Parses a script; false with a one-line reason in *error for a bad {name}.
  bool Load(const std::string& script, std::string* error);
  // Reads a script file; false with the reason when it cannot be read or parsed.
  bool LoadFile(const std::string& path, std::string* error);

  bool KeyPressed() override;
  uint8_t ReadKey() override;

  // No keys or pauses left.
  bool Finished() const { return items_.empty(); }

 private:
  struct Item {
    bool is_wait = false;
    double seconds = 0;
    uint8_t code = 0;
  };

  std::function<double()> now_;
  TextCodes text_codes_;
  std::deque<Item> items_;
  bool waiting_ = false;
  double wait_until_ = 0;
};

}  // namespace kavel
