// SDL2 window presenter. The texture holds the framebuffer at its own 640 x 480; the
// renderer's logical size does the scaling and the letterbox, with nearest-pixel
// sampling so that every framebuffer pixel stays a sharp square.
#include "platform/sdl/sdl_window.h"

#include <algorithm>

#include "frame/terminal.h"
#include "platform/sdl/sdl_keys.h"

namespace kavel {

namespace {

constexpr auto kFrameInterval = std::chrono::microseconds(1000000 / 60);

std::string SdlReason(const char* what) {
  return std::string(what) + " (" + SDL_GetError() +
         "); run with --headless to work without a window";
}

// SDL falls back to its invisible drivers when no display server answers; a window
// nobody can see would look like success. They count only when asked for by name.
bool OnADisplay() {
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  const bool named = asked != nullptr && *asked != '\0';
  return named || (driver != "offscreen" && driver != "dummy");
}

}  // namespace

int WholeScale(int width, int height) {
  return std::max(1, std::min(width / kScreenWidth, height / kScreenHeight));
}

bool SdlWindow::Open(const std::string& title, std::string* error) {
  if (IsOpen()) return true;
  // The program's own signal handlers stop it through the normal shutdown.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    *error = SdlReason("no window can be opened");
    return false;
  }
  video_started_ = true;
  if (!OnADisplay()) {
    *error =
        "no display to open a window on (neither X11 nor Wayland answered); run with "
        "--headless to work without a window";
    Close();
    return false;
  }

  SDL_Rect usable{0, 0, kScreenWidth, kScreenHeight};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {0, 0, kScreenWidth, kScreenHeight};
  scale_ = WholeScale(usable.w, usable.h);

  window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             kScreenWidth * scale_, kScreenHeight * scale_, SDL_WINDOW_RESIZABLE);
  if (window_ != nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_ != nullptr) {
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                 kScreenWidth, kScreenHeight);
  }
  if (texture_ == nullptr ||
      SDL_RenderSetLogicalSize(renderer_, kScreenWidth, kScreenHeight) != 0) {
    *error = SdlReason("no window can be opened");
    Close();
    return false;
  }
  SDL_StartTextInput();
  rgb_.resize(static_cast<size_t>(kScreenWidth) * kScreenHeight);
  shown_once_ = false;
  return true;
}

void SdlWindow::Close() {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) {
    SDL_StopTextInput();
    SDL_DestroyWindow(window_);
  }
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  if (video_started_) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // The last part of SDL to stop also releases what SDL holds for the whole process
    // (the desktop bus connection among it); sound may still be using SDL otherwise.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
  }
  video_started_ = false;
}

void SdlWindow::Present(const Framebuffer& screen) {
  if (!IsOpen()) return;
  const bool changed = !shown_once_ || screen.Generation() != shown_generation_;
  if (!changed && !needs_redraw_) return;
  const auto now = std::chrono::steady_clock::now();
  if (shown_once_ && now - last_frame_ < kFrameInterval) return;  // a later pass shows it

  screen.ShownRgb(rgb_.data());
  SDL_UpdateTexture(texture_, nullptr, rgb_.data(), kScreenWidth * sizeof(uint32_t));
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
  shown_generation_ = screen.Generation();
  shown_once_ = true;
  needs_redraw_ = false;
  last_frame_ = now;
  ++frames_;
}

void SdlWindow::PumpEvents(std::deque<uint8_t>* keys) {
  if (!IsOpen()) return;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_QUIT ||
        (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
      StopRequested.store(true, std::memory_order_relaxed);
    } else if (event.type == SDL_WINDOWEVENT) {
      // A resized or uncovered window has lost its picture.
      needs_redraw_ = true;
    } else if (event.type == SDL_RENDER_TARGETS_RESET || event.type == SDL_RENDER_DEVICE_RESET) {
      needs_redraw_ = true;
    } else {
      codes_.clear();
      MapSdlKeyEvent(event, &codes_);
      keys->insert(keys->end(), codes_.begin(), codes_.end());
    }
  }
}

}  // namespace kavel
