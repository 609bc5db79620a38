// The change log as a flag a row, so that a scroll can carry what was drawn before it.
#include "platform/panel_change.h"

#include <algorithm>

namespace kavel {

PanelChangeLog::PanelChangeLog(int height)
    : height_(std::max(height, 0)), drawn_(static_cast<size_t>(height_), 0) {}

PanelRows PanelChangeLog::Cut(PanelRows rows) const noexcept {
  rows.first = std::clamp(rows.first, 0, height_);
  rows.end = std::clamp(rows.end, rows.first, height_);
  return rows;
}

void PanelChangeLog::Drew(int first, int end) {
  const PanelRows rows = Cut({first, end});
  if (rows.first == rows.end) return;
  std::fill(drawn_.begin() + rows.first, drawn_.begin() + rows.end, uint8_t{1});
  any_drawn_ = true;
}

void PanelChangeLog::Scrolled(PanelRows band, int rows) {
  band = Cut(band);
  if (band.first == band.end || rows <= 0) return;
  if (scrolled_ > 0 && band != band_) {
    // Two bands would need two moves in order; drawing them is as good and rare.
    Drew(band_.first, band_.end);
    Drew(band.first, band.end);
    scrolled_ = 0;
    band_ = {};
    return;
  }
  const int tall = band.end - band.first;
  if (scrolled_ + rows >= tall) {
    Drew(band.first, band.end);
    scrolled_ = 0;
    band_ = {};
    return;
  }
  // What was drawn before the move is shown after it, where it moved to.
  for (int y = band.end - 1; y >= band.first + rows; --y) {
    drawn_[static_cast<size_t>(y)] = drawn_[static_cast<size_t>(y - rows)];
  }
  Drew(band.first, band.first + rows);
  scrolled_ += rows;
  band_ = band;
}

void PanelChangeLog::DrewAll() { whole_ = true; }

void PanelChangeLog::Take(PanelChange* change) {
  change->whole = whole_;
  change->scroll_band = whole_ || scrolled_ == 0 ? PanelRows{} : band_;
  change->scrolled = change->scroll_band.first == change->scroll_band.end ? 0 : scrolled_;
  change->drawn.clear();
  if (!whole_) {
    for (int y = 0; y < height_;) {
      if (drawn_[static_cast<size_t>(y)] == 0) {
        ++y;
        continue;
      }
      const int first = y;
      while (y < height_ && drawn_[static_cast<size_t>(y)] != 0) ++y;
      change->drawn.push_back({first, y});
    }
  }
  whole_ = false;
  any_drawn_ = false;
  std::fill(drawn_.begin(), drawn_.end(), uint8_t{0});
  band_ = {};
  scrolled_ = 0;
}

}  // namespace kavel
