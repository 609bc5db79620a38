/*
 * Draws the station list into pixels and maps a pixel row back to a list index. Draw repaints the
 * whole panel and stores which line is at the top and how many were drawn; LineAt reads both, so
 * its answer belongs to the list last drawn. The text helpers cut a station's text to its newest
 * part and look for whole words in it, which sets the line's colour.
 */
#include "band/browser_view.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>

namespace kavel::band {
namespace {

const BrowserLayout& Checked(const BrowserLayout& l) {
  if (l.width < 80 || l.width > 4096)
    throw std::invalid_argument("browser width must be 80..4096 pixels");
  if (l.line_pitch < 8) throw std::invalid_argument("line pitch must be 8 pixels or more");
  if (l.heading < 0) throw std::invalid_argument("heading must be 0 or more pixels");
  if (l.height > 4096 || l.height < l.heading + l.line_pitch) {
    throw std::invalid_argument("browser height must hold the heading and one line, up to 4096");
  }
  return l;
}

}  // namespace

// layout_ is declared before image_, so a bad layout throws before any pixel memory is sized from
// it.
BrowserView::BrowserView(const BrowserLayout& layout)
    : layout_(Checked(layout)), image_(layout.width, layout.height, kBackground) {}

std::string TailForDisplay(std::string_view text, int columns) {
  std::string shown;
  // From the end backwards until the line is full.
  bool last_space = false;
  for (size_t i = text.size(); i-- > 0 && static_cast<int>(shown.size()) < std::max(0, columns);) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool space = c < 32 || c == 127 || c == ' ';
    // A skipped control or space takes no column: "CQ", CR, LF, "DE" in 4 columns gives "Q DE".
    if (space && last_space) continue;
    shown.push_back(space ? ' ' : static_cast<char>(c));
    last_space = space;
  }
  std::reverse(shown.begin(), shown.end());
  return shown;
}

bool HoldsWord(std::string_view text, std::string_view word) {
  // An empty callsign must colour nothing, though the search below would match it.
  if (word.empty()) return false;
  auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  auto inside = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  for (size_t at = 0; at + word.size() <= text.size(); ++at) {
    size_t k = 0;
    while (k < word.size() && lower(text[at + k]) == lower(word[k])) ++k;
    // A failed place only moves the search on: in "CQCQ CQ" the first two matches touch other
    // letters and the third counts.
    if (k != word.size()) continue;
    const bool starts = at == 0 || !inside(text[at - 1]);
    const bool ends = at + k == text.size() || !inside(text[at + k]);
    if (starts && ends) return true;
  }
  return false;
}

namespace {

std::string FrequencyColumn(double hz) {
  std::string freq = FrequencyLabel(hz);
  if (static_cast<int>(freq.size()) < BrowserView::kFrequencyColumns)
    freq.insert(0, BrowserView::kFrequencyColumns - freq.size(), ' ');
  // Padded or cut to exactly six characters, so the text starts at the same column on each line.
  return freq.substr(0, BrowserView::kFrequencyColumns);
}

}  // namespace

std::string LineForCopy(const BrowserLine& line, int columns) {
  return FrequencyLabel(line.freq_hz) + " " + TailForDisplay(line.text, columns);
}

void BrowserView::Draw(std::span<const BrowserLine> lines, double selected_hz,
                       std::string_view title, const BrowserMarks& marks) {
  image_.FillRect(0, 0, image_.width(), image_.height(), kBackground);
  if (layout_.heading >= 8) image_.Text(0, (layout_.heading - 8) / 2, title, kTitleColour);
  if (!marks.badge.empty()) {
    // 8 pixels a character and 4 of margin each side: three characters make 32, from x 286 on a
    // 320-pixel panel. Drawn after the title, it covers what it overlaps.
    const int w = static_cast<int>(marks.badge.size()) * 8 + 8;
    const int x = image_.width() - w - 2;
    image_.FillRect(x, 1, w, 10, kBadgeBackground);
    image_.Text(x + 4, 2, marks.badge, kBadgeText);
  }
  const int count = static_cast<int>(lines.size());
  // The last line may stand at the top with blank rows under it: of 30 lines from 20 on, 10 are
  // drawn. An empty list gives 0 for both.
  first_ = std::clamp(marks.first, 0, std::max(0, count - 1));
  drawn_ = std::clamp(count - first_, 0, capacity());
  const int select_low = std::min(marks.select_from, marks.select_to);
  const int select_high = std::max(marks.select_from, marks.select_to);
  for (int i = 0; i < drawn_; ++i) {
    const int index = first_ + i;
    const BrowserLine& line = lines[static_cast<size_t>(index)];
    const int y = layout_.heading + i * layout_.line_pitch;
    // The ends may come in either order, and -1 at either one means no selection. The selection's
    // background wins over the tuned station's.
    if (select_low >= 0 && index >= select_low && index <= select_high) {
      image_.FillRect(0, y, image_.width(), layout_.line_pitch, kSelectionBackground);
    } else if (std::isfinite(selected_hz) && std::fabs(line.freq_hz - selected_hz) <= 1.0) {
      image_.FillRect(0, y, image_.width(), layout_.line_pitch, kSelectedBackground);
    }
    if (index == marks.cursor) {
      image_.FillRect(0, y, image_.width(), 1, kCursorColour);
      image_.FillRect(0, y + layout_.line_pitch - 1, image_.width(), 1, kCursorColour);
    }
    const int text_y = y + (layout_.line_pitch - 8) / 2;
    // Colour is judged on the visible tail, so a CQ pushed out of view no longer counts; the
    // callsign goes before CQ.
    const std::string shown = TailForDisplay(line.text, text_columns());
    uint32_t colour = kTextColour;
    if (HoldsWord(shown, marks.callsign)) {
      colour = kCallsignColour;
    } else if (HoldsWord(shown, "CQ")) {
      colour = kCqColour;
    }
    image_.Text(0, text_y, FrequencyColumn(line.freq_hz), kFrequencyColour);
    image_.Text((kFrequencyColumns + 1) * 8, text_y, shown, colour);
  }
}

int BrowserView::LineAt(int y) const noexcept {
  if (y < layout_.heading || y >= layout_.height) return -1;
  const int i = (y - layout_.heading) / layout_.line_pitch;
  // With the default layout, row 30 gives (30 - 12) / 9 = 2, the third line drawn.
  return i < drawn_ ? first_ + i : -1;
}

}  // namespace kavel::band
