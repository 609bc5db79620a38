// Where the band view sits in the window and what a click on it means. The window is
// the terminal's 640 x 480 screen, unchanged at the top-left, with the band view to
// its right: 960 x 480 in all, 1920 x 960 at 2x, which fits a 1920 x 1080 desktop with
// its panel and title bar (a view below the screen would need 960 + 2 x its height
// device rows, leaving it no more than about 50 rows). The view is the waterfall
// (scale and 240 rows) over the browser panel, both 320 pixels wide.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "band/browser_view.h"
#include "band/rgb_image.h"
#include "band/waterfall.h"
#include "platform/panel_change.h"

namespace kavel::band {

inline constexpr int kBandViewX = 640;  // window x of the band view's left edge
inline constexpr int kBandViewWidth = 320;
inline constexpr int kBandViewHeight = 480;
inline constexpr int kWindowWidth = kBandViewX + kBandViewWidth;
inline constexpr int kWindowHeight = kBandViewHeight;

// The layouts that fill the band view.
WaterfallLayout BandWaterfallLayout();
BrowserLayout BandBrowserLayout();  // its height is what the waterfall leaves

// What a click at window pixel (x, y) of the 1x window falls on.
struct BandClick {
  enum Kind { kNothing, kWaterfall, kBrowserLine } kind = kNothing;
  double hz = 0;  // on the waterfall: the frequency of the column
  int line = -1;  // on the browser: the line's index in the list last drawn
};
BandClick ClickAt(const Waterfall& waterfall, const BrowserView& browser, int x, int y) noexcept;

// The band view as one picture, the waterfall over the panel below it (the browser
// and what is marked on it), kept up to date from those parts with a note of the rows
// each update changed: the waterfall's new lines as a scroll of its rows, the scale
// and the panel below only where their pixels differ from what the picture had.
class BandViewPicture {
 public:
  BandViewPicture();

  const RgbImage& image() const noexcept { return image_; }
  // Brings the picture up to date; `below` (as wide as the view) goes under the
  // waterfall, cut at the view's bottom; nullptr: as it was at the last call. True
  // when any row changed.
  bool Compose(const Waterfall& waterfall, const RgbImage* below);
  // What changed since the last call (all of it at first).
  void TakeChange(PanelChange* change) { changes_.Take(change); }

 private:
  // Copies the rows [src_first, src_end) of src that differ from the picture's rows from
  // y on, noting them; true if there were any.
  using RowSource = std::function<std::span<const uint32_t>(int y)>;
  bool CopyChangedRows(const RowSource& src, int src_first, int src_end, int y);

  RgbImage image_;
  PanelChangeLog changes_;
  uint64_t lines_shown_ = 0;  // the waterfall's Lines() as last composed
  bool composed_ = false;
};

}  // namespace kavel::band
