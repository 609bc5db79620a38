// SDL2 window presenter. The framebuffer is scaled by a whole factor straight into the
// window's own surface (every framebuffer pixel a sharp square, the rest black), and
// only the rows that changed since the last frame are converted and sent: a received
// character or a scope dot costs a strip of the window, not the whole picture, which
// keeps the terminal cheap where no graphics card does the scaling. The side panel is
// sent the same way, from what it says changed; a band of it that scrolled (the
// waterfall) is moved inside the window's surface, so only its new rows are scaled.
#include "platform/sdl/sdl_window.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/sdl/sdl_keys.h"

namespace kavel {

namespace {

constexpr auto kFrameInterval = std::chrono::microseconds(1000000 / 60);

// Moves the rows [first, end) of the strip x..x+width of the surface down by `by`
// rows, cut at the surface's edges; bottom first, so that no row is read after it
// was written.
void MoveRowsDown(SDL_Surface* surface, int x, int width, int first, int end, int by) {
  const int x1 = std::clamp(x, 0, surface->w);
  const int x2 = std::clamp(x + width, x1, surface->w);
  const int bpp = surface->format->BytesPerPixel;
  const size_t bytes = static_cast<size_t>(x2 - x1) * bpp;
  if (bytes == 0 || by <= 0) return;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  auto* pixels = static_cast<uint8_t*>(surface->pixels);
  const auto at = [&](int y) {
    return pixels + static_cast<ptrdiff_t>(y) * surface->pitch + x1 * bpp;
  };
  for (int y = std::min(end, surface->h) - 1; y >= std::max(first + by, by); --y) {
    std::memcpy(at(y), at(y - by), bytes);
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
}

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

int WholeScale(int width, int height, int picture_width, int picture_height) {
  return std::max(1, std::min(width / picture_width, height / picture_height));
}

bool SdlWindow::Open(const std::string& title, std::string* error, int side_width,
                     int below_height) {
  if (IsOpen()) return true;
  // The program's own signal handlers stop it through the normal shutdown.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The window's surface as the system gives it (shared memory on X11), not emulated
  // through a graphics renderer: where none is in hardware, that emulation costs half a
  // core for a picture that changes by a few rows a frame.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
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

  side_width_ = std::max(side_width, 0);
  below_height_ = std::max(below_height, 0);
  title_ = title;
  title_detail_.clear();
  const int width = kScreenWidth + side_width_;
  const int height = kScreenHeight + below_height_;
  SDL_Rect usable{0, 0, width, height};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {0, 0, width, height};
  scale_ = WholeScale(usable.w, usable.h, width, height);

  window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             width * scale_, height * scale_, SDL_WINDOW_RESIZABLE);
  rgb_.resize(static_cast<size_t>(kScreenWidth) * kScreenHeight);
  if (window_ != nullptr) {
    frame_ = SDL_CreateRGBSurfaceWithFormatFrom(rgb_.data(), kScreenWidth, kScreenHeight, 32,
                                                kScreenWidth * sizeof(uint32_t),
                                                SDL_PIXELFORMAT_RGB888);
  }
  if (frame_ == nullptr || SDL_GetWindowSurface(window_) == nullptr) {
    *error = SdlReason("no window can be opened");
    Close();
    return false;
  }
  SDL_StartTextInput();
  shown_once_ = false;
  return true;
}

void SdlWindow::Close() {
  if (frame_ != nullptr) SDL_FreeSurface(frame_);
  if (window_ != nullptr) {
    SDL_StopTextInput();
    SDL_DestroyWindow(window_);
  }
  frame_ = nullptr;
  window_ = nullptr;
  if (video_started_) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // The last part of SDL to stop also releases what SDL holds for the whole process
    // (the desktop bus connection among it); sound may still be using SDL otherwise.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
  }
  video_started_ = false;
}

void SdlWindow::Present(const Framebuffer& screen, SidePanel* side, BelowPanel* below) {
  if (!IsOpen()) return;
  if (side != nullptr) {
    const std::string detail = side->TitleDetail();
    if (detail != title_detail_) {
      title_detail_ = detail;
      SDL_SetWindowTitle(window_, (title_ + (detail.empty() ? "" : " - " + detail)).c_str());
    }
  }
  const SteadyClock::TimePoint now = steady_->Now();
  const bool due = !shown_once_ || now - last_frame_ >= kFrameInterval;
  // The side panel is brought up to date only when a frame may be shown.
  const bool side_changed = due && side != nullptr && side_width_ > 0 && side->Update();
  const bool below_changed = due && below != nullptr && below_height_ > 0 && below->Update();
  const bool changed = !shown_once_ || screen.Generation() != shown_generation_ || side_changed ||
                       below_changed;
  if (!changed && !needs_redraw_) return;
  if (!due) return;  // a later pass shows it

  // The surface belongs to the window and is replaced when the window is resized.
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) {
    needs_redraw_ = needs_redraw_ || side_changed;  // that change is not to be lost
    return;
  }
  const int width = kScreenWidth + side_width_;
  const int height = kScreenHeight + below_height_;
  const int scale = WholeScale(surface->w, surface->h, width, height);
  const int left = (surface->w - width * scale) / 2;
  const int top = (surface->h - height * scale) / 2;
  left_ = left;
  top_ = top;
  shown_scale_ = scale;
  const bool whole = !shown_once_ || needs_redraw_;
  if (whole) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));

  if (whole) {
    screen.ShownRgb(rgb_.data());
    runs_.assign(1, {0, kScreenHeight});
  } else {
    screen.ShownRgbChangedSince(shown_generation_, rgb_.data(), &runs_);
  }
  rects_.clear();
  for (const Framebuffer::RowRun& run : runs_) {
    SDL_Rect from{0, run.first, kScreenWidth, run.end - run.first};
    SDL_Rect to{left, top + run.first * scale, kScreenWidth * scale, (run.end - run.first) * scale};
    SDL_BlitScaled(frame_, &from, surface, &to);
    rects_.push_back(to);
  }
  if (side != nullptr && side_width_ > 0 && (whole || side_changed)) {
    side->TakeChange(&side_change_);
    // A picture cut at the window's edges has no rows to scroll in from outside them.
    const bool fits = left >= 0 && top >= 0;
    ShowSide(*side, surface, left + kScreenWidth * scale, top, scale,
             whole || side_change_.whole || !fits);
  }
  if (below != nullptr && below_height_ > 0 && (whole || below_changed)) {
    SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint32_t*>(below->pixels()), kScreenWidth, below_height_, 32,
        kScreenWidth * static_cast<int>(sizeof(uint32_t)), SDL_PIXELFORMAT_RGB888);
    if (picture != nullptr) {
      SDL_Rect to{left, top + kScreenHeight * scale, kScreenWidth * scale, below_height_ * scale};
      SDL_BlitScaled(picture, nullptr, surface, &to);
      SDL_FreeSurface(picture);
      rects_.push_back(to);
    }
  }
  if (whole) {
    SDL_UpdateWindowSurface(window_);
  } else if (!rects_.empty()) {
    SDL_UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size()));
  }
  shown_generation_ = screen.Generation();
  shown_once_ = true;
  needs_redraw_ = false;
  last_frame_ = now;
  ++frames_;
}

void SdlWindow::ShowSide(const SidePanel& side, SDL_Surface* surface, int x, int top, int scale,
                         bool whole) {
  SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<uint32_t*>(side.pixels()), side_width_, kScreenHeight, 32,
      side_width_ * static_cast<int>(sizeof(uint32_t)), SDL_PIXELFORMAT_RGB888);
  if (picture == nullptr) {
    needs_redraw_ = true;  // shown whole at the next frame
    return;
  }
  const auto shown = [&](PanelRows rows) {
    return SDL_Rect{x, top + rows.first * scale, side_width_ * scale,
                    (rows.end - rows.first) * scale};
  };
  if (whole) {
    SDL_Rect to = shown({0, kScreenHeight});
    SDL_BlitScaled(picture, nullptr, surface, &to);
    rects_.push_back(to);
  } else {
    // The rows that scrolled are moved where they stand, unscaled, and only the new
    // ones are scaled: a waterfall line costs one row's scaling, not the panel's.
    const PanelRows band = side_change_.scroll_band;
    if (side_change_.scrolled > 0) {
      MoveRowsDown(surface, x, side_width_ * scale, top + band.first * scale,
                   top + band.end * scale, side_change_.scrolled * scale);
      rects_.push_back(shown(band));
    }
    for (const PanelRows& rows : side_change_.drawn) {
      SDL_Rect from{0, rows.first, side_width_, rows.end - rows.first};
      SDL_Rect to = shown(rows);
      SDL_BlitScaled(picture, &from, surface, &to);
      const bool inside_band =
          side_change_.scrolled > 0 && rows.first >= band.first && rows.end <= band.end;
      if (!inside_band) rects_.push_back(shown(rows));
    }
  }
  SDL_FreeSurface(picture);
}

bool SdlWindow::InPicture(int window_x, int window_y, int* x, int* y) const {
  // Into pixels of the unscaled picture, as a key script writes them.
  *x = (window_x - left_) / shown_scale_;
  *y = (window_y - top_) / shown_scale_;
  // The side panel stands beside the screen only; the panel below, under it only.
  const bool inside_side = *x >= kScreenWidth && *y < kScreenHeight;
  const bool inside_screen = *x < kScreenWidth && *y < kScreenHeight + below_height_;
  return window_x >= left_ && window_y >= top_ && *x < kScreenWidth + side_width_ &&
         (inside_side || inside_screen);
}

void SdlWindow::TakePointer(const SDL_Event& event, std::deque<WindowClick>* clicks) {
  int x = 0;
  int y = 0;
  using Kind = PointerEvent::Kind;
  switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
      if (event.button.button != SDL_BUTTON_LEFT) return;
      if (!InPicture(event.button.x, event.button.y, &x, &y)) return;
      dragging_ = true;
      clicks->push_back({Kind::kPress, x, y, 0, (SDL_GetModState() & (KMOD_SHIFT | KMOD_CTRL)) != 0});
      return;
    case SDL_MOUSEMOTION:
      if (!dragging_ || (event.motion.state & SDL_BUTTON_LMASK) == 0) return;
      InPicture(event.motion.x, event.motion.y, &x, &y);
      clicks->push_back({Kind::kDrag, x, y, 0});
      return;
    case SDL_MOUSEBUTTONUP:
      if (event.button.button != SDL_BUTTON_LEFT || !dragging_) return;
      dragging_ = false;
      InPicture(event.button.x, event.button.y, &x, &y);
      clicks->push_back({Kind::kRelease, x, y, 0});
      return;
    case SDL_MOUSEWHEEL: {
      if (!InPicture(event.wheel.mouseX, event.wheel.mouseY, &x, &y)) return;
      const int rows = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
      if (rows != 0) clicks->push_back({Kind::kWheel, x, y, rows});
      return;
    }
    default:
      return;
  }
}

void SdlWindow::PumpEvents(std::deque<uint8_t>* keys, std::deque<WindowClick>* clicks) {
  if (!IsOpen()) return;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_QUIT ||
        (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
      if (close_requested_ != nullptr) close_requested_->store(true, std::memory_order_relaxed);
    } else if (event.type == SDL_WINDOWEVENT) {
      // A resized or uncovered window has lost its picture.
      needs_redraw_ = true;
    } else if (event.type == SDL_RENDER_TARGETS_RESET || event.type == SDL_RENDER_DEVICE_RESET) {
      needs_redraw_ = true;
    } else if (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP ||
               event.type == SDL_MOUSEMOTION || event.type == SDL_MOUSEWHEEL) {
      if (clicks != nullptr) TakePointer(event, clicks);
    } else if (event.type == SDL_USEREVENT) {
      // A wake-up from another thread: it has done its work by ending the wait.
    } else {
      codes_.clear();
      MapSdlKeyEvent(event, &codes_);
      keys->insert(keys->end(), codes_.begin(), codes_.end());
    }
  }
}

void SdlWindow::SetClipboardText(const std::string& utf8) {
  if (!IsOpen()) return;
  SDL_SetClipboardText(utf8.c_str());
#if SDL_VERSION_ATLEAST(2, 26, 0)
  // Where the desktop has a primary selection (X11), the middle button pastes it.
  SDL_SetPrimarySelectionText(utf8.c_str());
#endif
}

}  // namespace kavel
