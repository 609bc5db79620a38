// Screen hosts: headless, or an SDL2 window over the same framebuffer. The screenshot
// is taken from that framebuffer in both, so it has the same pixels either way.
#include "platform/sdl/screen_host.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "platform/framebuffer.h"
#include "platform/posix/png_writer.h"
#include "platform/sdl/sdl_keys.h"
#include "platform/sdl/sdl_window.h"

namespace kavel {

MergedKeyboard::Source MergedKeyboard::Ready() {
  switch (second_from_) {
    case Source::kScript:
      return script_->KeyPressed() ? Source::kScript : Source::kNone;
    case Source::kWindow:
      return window_->empty() ? Source::kNone : Source::kWindow;
    case Source::kNone:
      break;
  }
  if (script_ != nullptr && script_->KeyPressed()) return Source::kScript;
  if (window_->empty() && pump_) pump_();
  return window_->empty() ? Source::kNone : Source::kWindow;
}

bool MergedKeyboard::KeyPressed() { return Ready() != Source::kNone; }

uint8_t MergedKeyboard::ReadKey() {
  const Source from = Ready();
  uint8_t code = 0;
  if (from == Source::kScript) {
    code = script_->ReadKey();
  } else if (from == Source::kWindow) {
    code = window_->front();
    window_->pop_front();
  } else {
    return 0;
  }
  second_from_ = (code == 0 && second_from_ == Source::kNone) ? from : Source::kNone;
  return code;
}

bool MergedKeyboard::ReadPointer(PointerEvent* event) {
  if (second_from_ != Source::kNone) return false;  // within an extended key
  if (script_ != nullptr && script_->ReadPointer(event)) return true;
  if (clicks_ == nullptr || clicks_->empty()) return false;
  *event = clicks_->front();
  clicks_->pop_front();
  return true;
}

namespace {

// How often a key poll looks at the window.
constexpr auto kPumpEvery = std::chrono::milliseconds(2);

// What both hosts share: the framebuffer, the screenshot at close.
class ScreenHostBase : public ScreenHost {
 public:
  explicit ScreenHostBase(const ScreenOptions& options)
      : screenshot_(options.screenshot),
        side_(options.side),
        below_(options.below),
        said_(options.diagnostics != nullptr ? options.diagnostics : &DefaultDiagnostics()) {}
  Graphics* graphics() override { return &screen_; }
  TextWindow* text() override { return &screen_; }

 protected:
  // Writes the screenshot once, when the screen was open.
  void TakeScreenshot() {
    if (!open_ || screenshot_.empty()) return;
    std::string error;
    if (!WriteScreenPng(screen_, screenshot_, &error, side_, below_)) said_->Say(error);
    screenshot_.clear();
  }

  Framebuffer screen_;
  std::string screenshot_;
  SidePanel* side_;
  BelowPanel* below_;
  Diagnostics* said_;
  bool open_ = false;
};

class HeadlessHost : public ScreenHostBase {
 public:
  HeadlessHost(const ScreenOptions& options, Keyboard* keyboard, Idle* idle)
      : ScreenHostBase(options), script_(keyboard), idle_(idle) {}
  bool OpenGraphics(std::string*) override {
    open_ = true;
    return true;
  }
  void CloseGraphics() override { TakeScreenshot(); }
  Keyboard* keyboard() override { return script_; }
  Idle* idle() override { return idle_; }

 private:
  Keyboard* script_;
  Idle* idle_;
};

// The main loop's idle wait with the window in it: it takes the window's events and
// shows a changed frame before it sleeps, and sleeps in SDL's own event wait, so a
// key, a click or the window's redraw ends it at once, as Wake() from the serial
// reader does (safe from any thread: it pushes an event).
class WindowIdle : public Idle {
 public:
  WindowIdle(Idle* inner, SdlWindow* window, const Framebuffer* screen, std::deque<uint8_t>* keys,
             std::deque<WindowClick>* clicks, SidePanel* side, BelowPanel* below,
             const std::atomic<bool>* stop)
      : inner_(inner),
        window_(window),
        screen_(screen),
        keys_(keys),
        clicks_(clicks),
        side_(side),
        below_(below),
        stop_(stop) {}
  void Wait(int max_ms) override {
    window_->PumpEvents(keys_, clicks_);
    window_->Present(*screen_, side_, below_);
    if (!clicks_->empty()) return;
    if (!keys_->empty() || (stop_ != nullptr && stop_->load(std::memory_order_relaxed))) return;
    if (!open_.load(std::memory_order_acquire)) {
      if (inner_ != nullptr) inner_->Wait(max_ms);
      return;
    }
    // One sleep for both kinds of work: SDL wakes it for the window's own events,
    // and Wake() from another thread pushes one.
    SDL_WaitEventTimeout(nullptr, std::max(max_ms, 0));
  }
  void Wake() override {
    if (open_.load(std::memory_order_acquire)) {
      SDL_Event wake{};
      wake.type = SDL_USEREVENT;
      SDL_PushEvent(&wake);
    }
    if (inner_ != nullptr) inner_->Wake();
  }
  // Whether the window, and so SDL's event queue, is up.
  void SetOpen(bool open) { open_.store(open, std::memory_order_release); }
  void Present() override {
    window_->Present(*screen_, side_, below_);
    if (inner_ != nullptr) inner_->Present();
  }

 private:
  Idle* inner_;
  SdlWindow* window_;
  const Framebuffer* screen_;
  std::deque<uint8_t>* keys_;
  std::deque<WindowClick>* clicks_;
  SidePanel* side_;
  BelowPanel* below_;
  const std::atomic<bool>* stop_;
  std::atomic<bool> open_{false};
};

// The window's clipboard: the screen's code page given to the desktop as UTF-8.
class WindowClipboard : public Clipboard {
 public:
  explicit WindowClipboard(SdlWindow* window) : window_(window) {}
  void SetText(const std::string& cp437) override { window_->SetClipboardText(Cp437ToUtf8(cp437)); }

 private:
  SdlWindow* window_;
};

class WindowHost : public ScreenHostBase {
 public:
  WindowHost(const ScreenOptions& options, Keyboard* scripted, Idle* idle,
             std::atomic<bool>* stop)
      : ScreenHostBase(options),
        steady_(options.clock != nullptr ? options.clock : &machine_clock_),
        window_(steady_),
        keys_in_(scripted, &keys_, [this] { PumpNowAndThen(); }, &clicks_),
        idle_(idle, &window_, &screen_, &keys_, &clicks_, options.side, options.below, stop) {
    window_.SetCloseFlag(stop);
  }

  bool OpenGraphics(std::string* error) override {
    if (!window_.Open("Kavel", error, side_ != nullptr ? side_->width() : 0,
                      below_ != nullptr ? below_->height() : 0)) {
      return false;
    }
    open_ = true;
    idle_.SetOpen(true);
    return true;
  }
  Keyboard* keyboard() override { return &keys_in_; }
  Idle* idle() override { return &idle_; }
  Clipboard* clipboard() override { return &clipboard_; }
  void CloseGraphics() override {
    TakeScreenshot();
    idle_.SetOpen(false);
    window_.Close();
  }

 private:
  // A key poll runs every pass of the main loop; looking at the window that often
  // would cost more than it gives.
  void PumpNowAndThen() {
    const SteadyClock::TimePoint now = steady_->Now();
    if (now - last_pump_ < kPumpEvery) return;
    last_pump_ = now;
    window_.PumpEvents(&keys_, &clicks_);
  }

  SystemSteadyClock machine_clock_;
  SteadyClock* steady_;
  SdlWindow window_;
  std::deque<uint8_t> keys_;
  std::deque<WindowClick> clicks_;
  MergedKeyboard keys_in_;
  WindowIdle idle_;
  WindowClipboard clipboard_{&window_};
  SteadyClock::TimePoint last_pump_{};
};

}  // namespace

std::unique_ptr<ScreenHost> MakeScreenHost(const ScreenOptions& options, Keyboard* scripted,
                                           Idle* idle, std::atomic<bool>* stop) {
  if (options.headless) return std::make_unique<HeadlessHost>(options, scripted, idle);
  return std::make_unique<WindowHost>(options, scripted, idle, stop);
}

}  // namespace kavel
