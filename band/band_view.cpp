/*
 * Places the waterfall and the browser panel in the strip beside the terminal, tells what a click
 * there means, and keeps the strip as one picture. Compose carries state between calls: the
 * waterfall's line count, stored each time, decides whether rows are scrolled or compared and
 * copied. Changed rows are noted as they are written, for TakeChange to hand on.
 */
#include "band/band_view.h"

#include <algorithm>
#include <cstring>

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
  b.height = kBandViewHeight - (w.scale_height + w.rows);
  return b;
}

BandClick ClickAt(const Waterfall& waterfall, const BrowserView& browser, int x, int y) noexcept {
  BandClick click;
  const int vx = x - kBandViewX;
  if (vx < 0 || vx >= kBandViewWidth || y < 0 || y >= kBandViewHeight) return click;
  const int waterfall_height = waterfall.height();
  if (y < waterfall_height) {
    if (vx >= waterfall.width()) return click;
    click.kind = BandClick::kWaterfall;  // the scale too: it names the same frequencies
    click.hz = waterfall.HzAt(vx);
    return click;
  }
  // LineAt counts rows from the panel's own top; its -1 for the heading or a gap leaves the click
  // at kNothing.
  const int line = browser.LineAt(y - waterfall_height);
  if (line >= 0 && vx < browser.image().width()) {
    click.kind = BandClick::kBrowserLine;
    click.line = line;
  }
  return click;
}

BandViewPicture::BandViewPicture()
    : image_(kBandViewWidth, kBandViewHeight, 0), changes_(kBandViewHeight) {}

bool BandViewPicture::CopyChangedRows(const RowSource& src, int src_first, int src_end, int y) {
  bool changed = false;
  for (int sy = src_first; sy < src_end && y + (sy - src_first) < image_.height(); ++sy) {
    const int dy = y + (sy - src_first);
    const std::span<const uint32_t> from = src(sy);
    const std::span<uint32_t> to = image_.row(dy).first(std::min(from.size(), image_.row(dy).size()));
    if (std::equal(to.begin(), to.end(), from.begin())) continue;
    std::copy_n(from.begin(), to.size(), to.begin());
    changes_.Drew(dy, dy + 1);
    changed = true;
  }
  return changed;
}

bool BandViewPicture::Compose(const Waterfall& waterfall, const RgbImage* below) {
  const int top = waterfall.layout().scale_height;
  const int rows = waterfall.layout().rows;
  const RowSource fall = [&](int y) { return waterfall.Row(y); };
  bool changed = CopyChangedRows(fall, 0, top, 0);
  // The rows move as the waterfall moved them, and only its new lines are copied.
  const uint64_t added = waterfall.Lines() - lines_shown_;
  lines_shown_ = waterfall.Lines();
  // The move below treats the rows as one block of full picture width, so a narrower waterfall, or
  // one past the bottom, is compared row by row instead.
  const bool moves_in_place = waterfall.width() == image_.width() && top + rows <= image_.height();
  // With as many new lines as rows, nothing old is left to move. A count that went back wraps to a
  // huge unsigned number and lands here too.
  if (!composed_ || added >= static_cast<uint64_t>(rows) || !moves_in_place) {
    // The copy stands left of ||, or an earlier change would skip it.
    changed = CopyChangedRows(fall, top, top + rows, top) || changed;
  } else if (added > 0) {
    const int n = static_cast<int>(added);
    uint32_t* band = image_.row(top).data();
    // With 240 rows and 3 new lines, rows 0..236 move to 3..239 and rows 0..2 are then filled. The
    // ranges overlap, hence memmove.
    std::memmove(band + static_cast<size_t>(n) * image_.width(), band,
                 sizeof(uint32_t) * static_cast<size_t>(rows - n) * image_.width());
    for (int y = top; y < top + n; ++y) std::ranges::copy(waterfall.Row(y), image_.row(y).begin());
    changes_.Scrolled({top, top + rows}, n);
    changed = true;
  }
  if (below != nullptr) {
    const RowSource panel = [&](int y) { return below->row(y); };
    changed = CopyChangedRows(panel, 0, below->height(), waterfall.height()) || changed;
  }
  composed_ = true;
  return changed;
}

}  // namespace kavel::band
