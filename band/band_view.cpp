/*
 * Places the waterfall above the browser panel and reads window clicks back through the same
 * stacking: drawing and hit testing both take the seam from the waterfall image's height, so they
 * agree.
 */
#include "band/band_view.h"

namespace kavel::band {

WaterfallLayout BandWaterfallLayout() {
  WaterfallLayout l;
  l.width = kBandViewWidth;
  return l;
}

BrowserLayout BandBrowserLayout() {
  const WaterfallLayout w = BandWaterfallLayout();
  BrowserLayout b;
  b.width = kBandViewWidth;
  // Takes the rows the waterfall leaves, so the two stacked images fill the view's height exactly.
  b.height = kBandViewHeight - (w.scale_height + w.rows);
  return b;
}

BandClick ClickAt(const Waterfall& waterfall, const BrowserView& browser, int x, int y) noexcept {
  BandClick click;
  const int vx = x - kBandViewX;
  if (vx < 0 || vx >= kBandViewWidth || y < 0 || y >= kBandViewHeight) return click;
  const int waterfall_height = waterfall.image().height();
  if (y < waterfall_height) {
    if (vx >= waterfall.image().width()) return click;
    click.kind = BandClick::kWaterfall;  // the scale too: it names the same frequencies
    click.hz = waterfall.HzAt(vx);
    return click;
  }
  // LineAt counts rows from the panel's own top; its -1 leaves the click as kNothing.
  const int line = browser.LineAt(y - waterfall_height);
  if (line >= 0 && vx < browser.image().width()) {
    click.kind = BandClick::kBrowserLine;
    click.line = line;
  }
  return click;
}

void ComposeBandView(const Waterfall& waterfall, const BrowserView& browser,
                     RgbImage* view) noexcept {
  view->FillRect(0, 0, view->width(), view->height(), 0);
  view->Blit(waterfall.image(), 0, 0);
  view->Blit(browser.image(), 0, waterfall.image().height());
}

}  // namespace kavel::band
