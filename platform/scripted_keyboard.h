// A keyboard that types a script: ordinary characters as they stand, a line end as
// Enter (13), {F1}..{F10}, {Alt-F1}, {Alt-F2}, {Left}, {Right}, {Up}, {Down},
// {Enter}, {Esc}, {Backspace}, {PgUp}, {PgDn}, {Shift-F1}..{Shift-F10} and
// {Alt-A}..{Alt-Z} as their PC codes, {{ as a brace,
// {wait S} as a pause of S seconds (digits, optionally a point and more digits) before
// the next key, {click X Y} as a click (the left button pressed and released) at
// window pixel (X, Y) of the unscaled window ({shift-click X Y} with Shift held),
// {drag X1 Y1 X2 Y2} as the left button pressed at one pixel, moved to the other and
// released there, and {wheel X Y N} as the wheel turned N notches (- for towards the
// operator) over a pixel. {Shift-PgUp}, {Shift-PgDn}, {Home}, {End} and {Ctrl-C} name
// the keys of scrolling back, the station list and copying.
// After the last key it stays idle. Text may be turned into the screen's code page on
// the way (UTF-8 to CP437), as typed text is.
// A script is checked whole when it is loaded, then read again as it is played, a
// chunk at a time: memory stays small whatever the length of the script.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/diagnostics.h"
#include "platform/platform.h"

namespace kavel {

class ScriptedKeyboard : public Keyboard {
 public:
  // now() gives seconds on a steady clock; the default reads the real one.
  explicit ScriptedKeyboard(std::function<double()> now = {});
  ScriptedKeyboard(const ScriptedKeyboard&) = delete;
  ScriptedKeyboard& operator=(const ScriptedKeyboard&) = delete;
  ~ScriptedKeyboard() override;

  // Turns a run of ordinary script text into key codes; without one, bytes stand as they are.
  using TextCodes = std::function<void(std::string_view text, std::vector<uint8_t>* codes)>;
  void SetTextCodes(TextCodes text_codes) { text_codes_ = std::move(text_codes); }

  // Takes a script; false with a one-line reason in *error for a bad {name}, and then
  // the keyboard is idle.
  bool Load(const std::string& script, std::string* error);
  // Takes a script from a regular file, which stays open while it plays; false with a
  // one-line reason when it cannot be opened, read or parsed.
  bool LoadFile(const std::string& path, std::string* error);

  bool KeyPressed() override;
  uint8_t ReadKey() override;
  bool ReadPointer(PointerEvent* event) override;

  // No keys or pauses left.
  bool Finished() const { return pending_.empty(); }
  // Why the script stopped early while it played (a file changed or unreadable since
  // it was loaded); empty otherwise. It is said to diagnostics, when given, as the
  // keys stop, so the operator hears of it while the terminal still runs.
  const std::string& play_error() const { return play_error_; }
  void SetDiagnostics(Diagnostics* diagnostics) { said_ = diagnostics; }

 private:
  struct Item {
    bool is_wait = false;
    double seconds = 0;
    uint8_t code = 0;
    bool is_click = false;  // a pointer event, of any kind
    bool shifted = false;   // Shift held with a press
    int x = 0;
    int y = 0;
    PointerEvent::Kind kind = PointerEvent::Kind::kPress;
    int rows = 0;
  };
  // Runs out the pauses at the front; true when something other than a pause is next.
  bool PastPauses();

  // Starts reading the script again from its first byte.
  void Rewind();
  // The next byte of the script, or -1 at its end (or on a read error, *error set).
  int Next();
  int Peek();
  bool Fill();
  // Parses the next key, pause or run of text into pending_; false at the end or on an
  // error (*error set). With check_only, text runs are not turned into codes.
  bool ParseOne(bool check_only, std::string* error);
  // Parses ahead until a key or pause is pending or the script has ended.
  void Refill();
  // Checks the whole script, then rewinds it for playing.
  bool Start(std::string* error);
  void Reset();

  std::function<double()> now_;
  TextCodes text_codes_;

  // The script: whole in chunk_ (Load), or a descriptor of a regular file read a
  // chunk at a time (LoadFile).
  int fd_ = -1;
  std::vector<char> chunk_;
  size_t chunk_at_ = 0;
  size_t offset_ = 0;  // bytes taken from the script so far, for messages
  bool source_done_ = true;
  std::string read_error_;

  std::deque<Item> pending_;  // parsed ahead: at most one name's or one text run's keys
  std::string play_error_;
  Diagnostics* said_ = nullptr;
  bool waiting_ = false;
  double wait_until_ = 0;
};

}  // namespace kavel
