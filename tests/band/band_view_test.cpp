// The band view's place in the window: the layouts fill 320 x 480 beside the screen,
// and a click falls on the waterfall's frequency or a browser line.
#include "band/band_view.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavel::band {
namespace {

// 8000.0 / 2048 is 3.90625 and 101.5625 is 26 of those steps, so 743 points from there end on step
// 768, at exactly 3000.
LineGeometry Lines() { return {101.5625, 8000.0 / 2048, 743}; }

TEST(BandView, FillsTheRightOfA960By480Window) {
  EXPECT_EQ(kWindowWidth, 960);
  EXPECT_EQ(kWindowHeight, 480);
  EXPECT_LE(2 * kWindowWidth, 1920);
  const WaterfallLayout w = BandWaterfallLayout();
  const BrowserLayout b = BandBrowserLayout();
  EXPECT_EQ(w.width, kBandViewWidth);
  EXPECT_EQ(b.width, kBandViewWidth);
  // The three heights must add up exactly, since the browser is drawn straight below the waterfall
  // and a gap or overlap would spoil the composed picture.
  EXPECT_EQ(w.scale_height + w.rows + b.height, kBandViewHeight);
  EXPECT_GE(BrowserView(b).capacity(), 20);
}

TEST(BandView, ClicksTuneByTheWaterfallOrPickABrowserLine) {
  Waterfall waterfall(BandWaterfallLayout(), Lines());
  BrowserView browser(BandBrowserLayout());
  const std::vector<BrowserLine> lines = {{712.3, "cq"}, {1500.1, "de"}};
  browser.Draw(lines, 0, "2 stations");
  const int column = waterfall.ColumnOf(1000);

  BandClick c = ClickAt(waterfall, browser, kBandViewX + column, 100);
  EXPECT_EQ(c.kind, BandClick::kWaterfall);
  // The 743 points share 320 columns, about 9.07 Hz each, so a click can be off by half a column,
  // 4.53 Hz.
  EXPECT_NEAR(c.hz, 1000, 4.6);
  c = ClickAt(waterfall, browser, kBandViewX + column, 3);  // on the scale
  EXPECT_EQ(c.kind, BandClick::kWaterfall);

  const int browser_top = waterfall.image().height();
  // Row 25 of the panel: 12 rows of heading, 9 of the first line and 4 into the second, hence
  // index 1.
  c = ClickAt(waterfall, browser, kBandViewX + 100, browser_top + 12 + 9 + 4);
  EXPECT_EQ(c.kind, BandClick::kBrowserLine);
  EXPECT_EQ(c.line, 1);
  EXPECT_EQ(ClickAt(waterfall, browser, kBandViewX + 100, browser_top + 2).kind,
            BandClick::kNothing);
  // Row 57 is inside the panel but below the two lines drawn, which end at row 29.
  EXPECT_EQ(ClickAt(waterfall, browser, kBandViewX + 100, browser_top + 12 + 5 * 9).kind,
            BandClick::kNothing);
  // The terminal's own screen and outside the window are not the band view's.
  EXPECT_EQ(ClickAt(waterfall, browser, 639, 100).kind, BandClick::kNothing);
  // The last column is 959 and the last row 479, so 960 and 480 are the first values outside.
  EXPECT_EQ(ClickAt(waterfall, browser, 960, 100).kind, BandClick::kNothing);
  EXPECT_EQ(ClickAt(waterfall, browser, 700, 480).kind, BandClick::kNothing);
  EXPECT_EQ(ClickAt(waterfall, browser, 700, -1).kind, BandClick::kNothing);
}

TEST(BandView, ComposedPictureIsTheWaterfallOverTheBrowser) {
  Waterfall waterfall(BandWaterfallLayout(), Lines());
  waterfall.SetMarkers(1000, 1000);
  BrowserView browser(BandBrowserLayout());
  const std::vector<BrowserLine> lines = {{712.3, "cq"}};
  browser.Draw(lines, 712.3, "1 station");
  // A pixel that ComposeBandView leaves unwritten keeps this fill, so a gap shows up as a mismatch
  // below.
  RgbImage view(kBandViewWidth, kBandViewHeight, 0x123456);
  ComposeBandView(waterfall, browser, &view);
  const int top = waterfall.image().height();
  for (int y = 0; y < kBandViewHeight; y += 7) {
    for (int x = 0; x < kBandViewWidth; x += 3) {
      const uint32_t expected =
          y < top ? waterfall.image().At(x, y) : browser.image().At(x, y - top);
      ASSERT_EQ(view.At(x, y), expected) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace kavel::band
