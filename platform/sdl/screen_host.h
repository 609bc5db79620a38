// The screen the terminal runs on: an SDL2 window showing the framebuffer, or the
// framebuffer alone (--headless, which starts no SDL video at all). Either way the
// host installs the graphics, the text window and the keyboard when the frame opens
// the graphics, and writes the --screenshot PNG when it closes them.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "frame/command_line.h"
#include "frame/terminal.h"
#include "platform/platform.h"

namespace kavel {

// scripted is the --keys keyboard (or an idle one). A window adds its own keys
// behind the script's. The keyboard must outlive the host. A window host puts its
// idle wait (which also takes the window's events) in Platform().idle at once,
// before any other thread can be reading it, and puts the old one back when destroyed.
std::unique_ptr<TerminalHost> MakeScreenHost(const Options& options, Keyboard* scripted);

// Keys from two sources, the script's first, never splitting an extended key (0 and
// its code) between them. pump fetches more window keys into *window when called.
class MergedKeyboard : public Keyboard {
 public:
  MergedKeyboard(Keyboard* script, std::deque<uint8_t>* window, std::function<void()> pump)
      : script_(script), window_(window), pump_(std::move(pump)) {}
  bool KeyPressed() override;
  uint8_t ReadKey() override;

 private:
  enum class Source { kNone, kScript, kWindow };
  Source Ready();

  Keyboard* script_;
  std::deque<uint8_t>* window_;
  std::function<void()> pump_;
  Source second_from_ = Source::kNone;  // where the code after a 0 must come from
};

}  // namespace kavel
