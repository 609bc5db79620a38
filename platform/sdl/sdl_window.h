// The SDL2 window that shows the framebuffer: scaled by the largest whole factor the
// display has room for, letterboxed at 4:3 when resized, and redrawn only when the
// framebuffer or the side panel changed (only their changed rows), at most 60 times a
// second. It also turns the window's events into PC key codes and its close button into
// a stop request. Main thread only.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/framebuffer.h"
#include "platform/platform.h"
#include "platform/steady_clock.h"

namespace kavel {

// The largest whole factor by which a picture fits into width x height; at least 1.
int WholeScale(int width, int height, int picture_width = kScreenWidth,
               int picture_height = kScreenHeight);

// A pointer event in pixels of the unscaled window: a left click, a drag, the
// release, the wheel.
using WindowClick = PointerEvent;

class SdlWindow {
 public:
  // clock paces the frames (not owned; nullptr: the machine's steady clock).
  explicit SdlWindow(SteadyClock* clock = nullptr)
      : steady_(clock != nullptr ? clock : &machine_clock_) {}
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;
  ~SdlWindow() { Close(); }

  // Starts SDL video and opens the window, side_width pixels wider than the screen for
  // a side panel and below_height taller for a panel under the screen; false with a
  // one-line reason.
  bool Open(const std::string& title, std::string* error, int side_width = 0,
            int below_height = 0);
  // Closes the window and stops SDL video; safe when not open.
  void Close();
  bool IsOpen() const { return window_ != nullptr; }
  // The window's scale factor when it opened.
  int Scale() const { return scale_; }

  // Shows the screen if it changed since the last frame (or the window needs it) and
  // the last frame is at least a 60th of a second old.
  // A side panel (side_width wide, as opened) is shown to the screen's right, a
  // panel below (below_height tall) under it.
  void Present(const Framebuffer& screen, SidePanel* side = nullptr, BelowPanel* below = nullptr);
  // Frames shown so far.
  uint64_t Frames() const { return frames_; }
  // The SDL window, to look at what it shows.
  SDL_Window* Handle() const { return window_; }

  // Takes the waiting events: key codes go to the back of *keys, the left button's
  // presses inside the picture, its drags and release, and the wheel over the
  // picture to the back of *clicks (when given); the close button sets the flag
  // given to SetCloseFlag.
  void PumpEvents(std::deque<uint8_t>* keys, std::deque<WindowClick>* clicks = nullptr);
  // The flag the close button sets (not owned; nullptr: none).
  void SetCloseFlag(std::atomic<bool>* flag) { close_requested_ = flag; }

  // Sets the desktop's clipboard (and primary selection) to UTF-8 text; the window
  // answers other programs' requests for it while its events are pumped.
  void SetClipboardText(const std::string& utf8);

 private:
  // Shows the side panel into surface at (x, top): all of it when whole, else the
  // change taken into side_change_; adds what it touched to rects_.
  void ShowSide(const SidePanel& side, SDL_Surface* surface, int x, int top, int scale, bool whole);
  // Window pixel (window_x, window_y) in pixels of the unscaled picture; whether it
  // falls inside the picture.
  bool InPicture(int window_x, int window_y, int* x, int* y) const;
  void TakePointer(const SDL_Event& event, std::deque<WindowClick>* clicks);

  SystemSteadyClock machine_clock_;
  SteadyClock* steady_;
  SDL_Window* window_ = nullptr;
  std::atomic<bool>* close_requested_ = nullptr;
  SDL_Surface* frame_ = nullptr;  // the framebuffer as shown, over rgb_
  int side_width_ = 0;
  int below_height_ = 0;
  std::string title_;         // as opened
  std::string title_detail_;  // what the side panel last added to it
  // Where the picture stands in the window's surface at the last frame, for clicks.
  int left_ = 0;
  int top_ = 0;
  int shown_scale_ = 1;
  int scale_ = 1;
  bool video_started_ = false;
  bool shown_once_ = false;
  bool needs_redraw_ = false;
  bool dragging_ = false;  // the left button went down inside the picture
  uint64_t shown_generation_ = 0;
  uint64_t frames_ = 0;
  SteadyClock::TimePoint last_frame_{};
  std::vector<uint32_t> rgb_;
  std::vector<uint8_t> codes_;
  std::vector<SDL_Rect> rects_;  // the parts of the window a frame changed
  std::vector<Framebuffer::RowRun> runs_;  // the framebuffer rows they show
  // What the side panel changed for this frame.
  PanelChange side_change_;
};

}  // namespace kavel
