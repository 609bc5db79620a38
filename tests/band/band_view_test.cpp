// The band view's place in the window: the layouts fill 320 x 480 beside the screen,
// a click falls on the waterfall's frequency or a browser line, and the picture kept
// from its parts is them exactly, with changes a window can replay.
#include "band/band_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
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
  EXPECT_NEAR(c.hz, 1000, 4.6);
  c = ClickAt(waterfall, browser, kBandViewX + column, 3);  // on the scale
  EXPECT_EQ(c.kind, BandClick::kWaterfall);

  const int browser_top = waterfall.height();
  c = ClickAt(waterfall, browser, kBandViewX + 100, browser_top + 12 + 9 + 4);
  EXPECT_EQ(c.kind, BandClick::kBrowserLine);
  EXPECT_EQ(c.line, 1);
  EXPECT_EQ(ClickAt(waterfall, browser, kBandViewX + 100, browser_top + 2).kind,
            BandClick::kNothing);
  EXPECT_EQ(ClickAt(waterfall, browser, kBandViewX + 100, browser_top + 12 + 5 * 9).kind,
            BandClick::kNothing);
  // The terminal's own screen and outside the window are not the band view's.
  EXPECT_EQ(ClickAt(waterfall, browser, 639, 100).kind, BandClick::kNothing);
  EXPECT_EQ(ClickAt(waterfall, browser, 960, 100).kind, BandClick::kNothing);
  EXPECT_EQ(ClickAt(waterfall, browser, 700, 480).kind, BandClick::kNothing);
  EXPECT_EQ(ClickAt(waterfall, browser, 700, -1).kind, BandClick::kNothing);
}

// Whether the picture is the waterfall over `below`, pixel for pixel.
::testing::AssertionResult IsWaterfallOver(const RgbImage& view, const Waterfall& waterfall,
                                           const RgbImage& below) {
  const int top = waterfall.height();
  for (int y = 0; y < kBandViewHeight; ++y) {
    for (int x = 0; x < kBandViewWidth; ++x) {
      const uint32_t expected = y < top ? waterfall.At(x, y) : below.At(x, y - top);
      if (view.At(x, y) != expected) {
        return ::testing::AssertionFailure() << "pixel " << x << "," << y;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// A spectrum line with one carrier at hz, levelled so that it shows.
std::vector<float> LineWithCarrierAt(double hz) {
  const LineGeometry g = Lines();
  std::vector<float> line(g.bins, 1.0f);
  const long bin = std::lround((hz - g.first_hz) / g.bin_hz);
  line[static_cast<size_t>(std::clamp<long>(bin, 0, static_cast<long>(g.bins) - 1))] = 200.0f;
  return line;
}

// What a window that showed `before` and applied the change shows: the scroll first,
// then the rows drawn, taken from the picture as it is now.
RgbImage Replayed(const RgbImage& before, const PanelChange& change, const RgbImage& now) {
  if (change.whole) return now;
  RgbImage shown = before;
  const PanelRows band = change.scroll_band;
  for (int y = band.end - 1; y >= band.first + change.scrolled; --y) {
    for (int x = 0; x < shown.width(); ++x) shown.Set(x, y, before.At(x, y - change.scrolled));
  }
  for (const PanelRows& rows : change.drawn) {
    for (int y = rows.first; y < rows.end; ++y) {
      for (int x = 0; x < shown.width(); ++x) shown.Set(x, y, now.At(x, y));
    }
  }
  return shown;
}

TEST(BandView, PictureIsTheWaterfallOverThePanelBelowAfterEveryUpdate) {
  Waterfall waterfall(BandWaterfallLayout(), Lines());
  BrowserView browser(BandBrowserLayout());
  BandViewPicture picture;
  PanelChange change;
  RgbImage shown(kBandViewWidth, kBandViewHeight);
  // Lines one at a time and several between updates, markers moved, browser lines
  // added and the selection moved, more lines at once than the waterfall holds.
  struct Step {
    int lines;
    double marker_hz;  // NaN: as it was
    int stations;
    double selected_hz;
  };
  const double kSame = std::nan("");
  const Step kSteps[] = {{0, kSame, 0, 0},     {1, kSame, 0, 0},     {3, 1000, 1, 0},
                         {1, kSame, 2, 712.3}, {0, 1500, 2, 1500.1}, {2, kSame, 2, 1500.1},
                         {300, kSame, 2, 0},   {1, kSame, 2, 0},     {0, kSame, 2, 0}};
  const std::vector<BrowserLine> stations = {{712.3, "cq cq de pa3xyz"}, {1500.1, "tnx fer call"}};
  int carrier = 0;
  for (const Step& step : kSteps) {
    SCOPED_TRACE(&step - kSteps);
    for (int i = 0; i < step.lines; ++i) {
      const std::vector<float> line = LineWithCarrierAt(500 + 37 * (carrier++ % 60));
      waterfall.process(line, 1.0f);
    }
    if (!std::isnan(step.marker_hz)) waterfall.SetMarkers(step.marker_hz, step.marker_hz);
    browser.Draw(std::span(stations).first(static_cast<size_t>(step.stations)), step.selected_hz,
                 "band");
    const bool changed = picture.Compose(waterfall, &browser.image());
    ASSERT_TRUE(IsWaterfallOver(picture.image(), waterfall, browser.image()));
    picture.TakeChange(&change);
    EXPECT_EQ(changed, change.whole || change.scrolled > 0 || !change.drawn.empty());
    shown = Replayed(shown, change, picture.image());
    ASSERT_TRUE(IsWaterfallOver(shown, waterfall, browser.image())) << "as a window shows it";
  }
}

TEST(BandView, OneNewLineIsAScrollWithOneRowDrawn) {
  Waterfall waterfall(BandWaterfallLayout(), Lines());
  BrowserView browser(BandBrowserLayout());
  browser.Draw({}, 0, "band");
  BandViewPicture picture;
  PanelChange change;
  picture.Compose(waterfall, &browser.image());
  picture.TakeChange(&change);
  ASSERT_TRUE(change.whole);

  waterfall.process(LineWithCarrierAt(1000), 1.0f);
  EXPECT_TRUE(picture.Compose(waterfall, &browser.image()));
  picture.TakeChange(&change);
  const int top = waterfall.layout().scale_height;
  EXPECT_FALSE(change.whole);
  EXPECT_EQ(change.scroll_band, (PanelRows{top, top + waterfall.layout().rows}));
  EXPECT_EQ(change.scrolled, 1);
  EXPECT_EQ(change.drawn, (std::vector<PanelRows>{{top, top + 1}}));

  EXPECT_FALSE(picture.Compose(waterfall, &browser.image())) << "nothing new";
  waterfall.process(LineWithCarrierAt(1200), 1.0f);
  EXPECT_TRUE(picture.Compose(waterfall, nullptr)) << "the panel below as it was";
  picture.TakeChange(&change);
  EXPECT_EQ(change.scrolled, 1);
  EXPECT_EQ(change.drawn, (std::vector<PanelRows>{{top, top + 1}}));
}

}  // namespace
}  // namespace kavel::band
