// The screen the terminal runs on: an SDL2 window showing the framebuffer, or the
// framebuffer alone (--headless, which starts no SDL video at all). Either way the
// host gives the terminal its graphics, text window and keyboard, and writes the
// --screenshot PNG when the terminal closes the graphics.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "platform/diagnostics.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_window.h"
#include "platform/steady_clock.h"

namespace kavel {

struct ScreenOptions {
  bool headless = false;
  std::string screenshot;     // PNG written when the graphics close, when set
  SidePanel* side = nullptr;  // shown to the screen's right, and in the screenshot
  BelowPanel* below = nullptr;  // shown under the screen, and in the screenshot
  SteadyClock* clock = nullptr;  // paces frames and event pumping; nullptr: the machine's
  Diagnostics* diagnostics = nullptr;  // hears of a screenshot not written; nullptr: the default
};

// scripted is the --keys keyboard (or an idle one). A window adds its own keys
// behind the script's, and its idle wait wraps idle (which may be nullptr), taking
// the window's events as it waits. stop is set by the window's close button and
// ends a wait. None is owned; all must outlive the host.
std::unique_ptr<ScreenHost> MakeScreenHost(const ScreenOptions& options, Keyboard* scripted,
                                           Idle* idle, std::atomic<bool>* stop);

// Keys from two sources, the script's first, never splitting an extended key (0 and
// its code) between them. pump fetches more window keys into *window when called.
class MergedKeyboard : public Keyboard {
 public:
  MergedKeyboard(Keyboard* script, std::deque<uint8_t>* window, std::function<void()> pump,
                 std::deque<WindowClick>* clicks = nullptr)
      : script_(script), window_(window), pump_(std::move(pump)), clicks_(clicks) {}
  bool KeyPressed() override;
  uint8_t ReadKey() override;
  // The script's pointer events first, then the window's.
  bool ReadPointer(PointerEvent* event) override;

 private:
  enum class Source { kNone, kScript, kWindow };
  Source Ready();

  Keyboard* script_;
  std::deque<uint8_t>* window_;
  std::function<void()> pump_;
  std::deque<WindowClick>* clicks_;
  Source second_from_ = Source::kNone;  // where the code after a 0 must come from
};

}  // namespace kavel
