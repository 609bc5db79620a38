// Where the band view sits in the window and what a click on it means. The window is
// the terminal's 640 x 480 screen, unchanged at the top-left, with the band view to
// its right: 960 x 480 in all, 1920 x 960 at 2x, which fits a 1920 x 1080 desktop with
// its panel and title bar (a view below the screen would need 960 + 2 x its height
// device rows, leaving it no more than about 50 rows). The view is the waterfall
// (scale and 240 rows) over the browser panel, both 320 pixels wide.
#pragma once

#include "band/browser_view.h"
#include "band/rgb_image.h"
#include "band/waterfall.h"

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

// The band view as one picture: the waterfall over the browser panel.
void ComposeBandView(const Waterfall& waterfall, const BrowserView& browser,
                     RgbImage* view) noexcept;

}  // namespace kavel::band
