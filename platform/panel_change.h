// What changed in a side panel's picture between two frames of the window, so that the
// window sends only that: a band of rows that scrolled down (a waterfall moves all its
// rows for one new line) and the rows drawn anew. The panel keeps a PanelChangeLog,
// noting each change as it draws it; the window takes what built up since its last
// frame. Rows only: a changed row is redrawn across the panel's whole width.
#pragma once

#include <cstdint>
#include <vector>

namespace kavel {

// The rows [first, end) of a picture.
struct PanelRows {
  int first = 0;
  int end = 0;
  bool operator==(const PanelRows&) const = default;
};

// One frame's worth of change, applied in this order: the scroll band's rows move down
// by `scrolled` (what leaves its bottom is gone), then the rows in `drawn` are shown
// from the picture as it is now. A whole change shows the whole picture.
struct PanelChange {
  bool whole = true;
  PanelRows scroll_band;         // empty when nothing scrolled
  int scrolled = 0;              // rows, less than the band is tall
  std::vector<PanelRows> drawn;  // top to bottom, neither overlapping nor touching
};

class PanelChangeLog {
 public:
  // A picture `height` rows tall, all of it still to be shown.
  explicit PanelChangeLog(int height);

  // The rows [first, end) were drawn anew (cut to the picture).
  void Drew(int first, int end);
  // The rows of band moved down by `rows`; its top `rows` rows are new and count as
  // drawn. Rows drawn earlier inside the band move with it. A scroll of the whole band
  // or more is the band drawn anew. One band a picture: a scroll of another band
  // than the one pending draws both anew.
  void Scrolled(PanelRows band, int rows);
  // All of the picture is to be shown again.
  void DrewAll();
  // Whether anything is waiting to be taken.
  bool Pending() const noexcept { return whole_ || scrolled_ > 0 || any_drawn_; }

  // Hands over what built up since the last Take and starts afresh.
  void Take(PanelChange* change);

 private:
  PanelRows Cut(PanelRows rows) const noexcept;

  int height_;
  bool whole_ = true;
  bool any_drawn_ = false;
  std::vector<uint8_t> drawn_;  // a flag a row
  PanelRows band_;
  int scrolled_ = 0;
};

}  // namespace kavel
