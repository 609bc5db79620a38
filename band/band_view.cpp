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
  const int waterfall_height = waterfall.image().height();
  if (y < waterfall_height) {
    if (vx >= waterfall.image().width()) return click;
    click.kind = BandClick::kWaterfall;  // the scale too: it names the same frequencies
    click.hz = waterfall.HzAt(vx);
    return click;
  }
  const int line = browser.LineAt(y - waterfall_height);
  if (line >= 0 && vx < browser.image().width()) {
    click.kind = BandClick::kBrowserLine;
    click.line = line;
  }
  return click;
}

BandViewPicture::BandViewPicture()
    : image_(kBandViewWidth, kBandViewHeight, 0), changes_(kBandViewHeight) {}

bool BandViewPicture::CopyChangedRows(const RgbImage& src, int src_first, int src_end, int y) {
  bool changed = false;
  const size_t bytes =
      sizeof(uint32_t) * static_cast<size_t>(std::min(src.width(), image_.width()));
  for (int sy = src_first; sy < src_end && y + (sy - src_first) < image_.height(); ++sy) {
    const int dy = y + (sy - src_first);
    const uint32_t* from = src.pixels().data() + static_cast<size_t>(sy) * src.width();
    uint32_t* to = image_.row(dy).data();
    if (std::memcmp(to, from, bytes) == 0) continue;
    std::memcpy(to, from, bytes);
    changes_.Drew(dy, dy + 1);
    changed = true;
  }
  return changed;
}

bool BandViewPicture::Compose(const Waterfall& waterfall, const RgbImage* below) {
  const RgbImage& fall = waterfall.image();
  const int top = waterfall.layout().scale_height;
  const int rows = waterfall.layout().rows;
  bool changed = CopyChangedRows(fall, 0, top, 0);
  // The rows move as the waterfall moved them, and only its new lines are copied.
  const uint64_t added = waterfall.Lines() - lines_shown_;
  lines_shown_ = waterfall.Lines();
  const bool moves_in_place = fall.width() == image_.width() && top + rows <= image_.height();
  if (!composed_ || added >= static_cast<uint64_t>(rows) || !moves_in_place) {
    changed = CopyChangedRows(fall, top, top + rows, top) || changed;
  } else if (added > 0) {
    const int n = static_cast<int>(added);
    uint32_t* band = image_.row(top).data();
    std::memmove(band + static_cast<size_t>(n) * image_.width(), band,
                 sizeof(uint32_t) * static_cast<size_t>(rows - n) * image_.width());
    std::memcpy(band, fall.pixels().data() + static_cast<size_t>(top) * fall.width(),
                sizeof(uint32_t) * static_cast<size_t>(n) * image_.width());
    changes_.Scrolled({top, top + rows}, n);
    changed = true;
  }
  if (below != nullptr)
    changed = CopyChangedRows(*below, 0, below->height(), fall.height()) || changed;
  composed_ = true;
  return changed;
}

}  // namespace kavel::band
