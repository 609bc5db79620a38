/*
 * Paints one row per station and maps a pixel row back to its index. Draw records how many lines
 * fitted and LineAt tests against that count, so a click is judged by the list last drawn; before
 * the first Draw no row matches.
 */
#include "band/browser_view.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kavel::band {
namespace {

// Returns its argument so the check runs in the constructor's initialiser list, before image_ is
// allocated from the sizes.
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

BrowserView::BrowserView(const BrowserLayout& layout)
    : layout_(Checked(layout)), image_(layout.width, layout.height, kBackground) {}

std::string TailForDisplay(std::string_view text, int columns) {
  std::string shown;
  // From the end backwards until the line is full.
  bool last_space = false;
  // Testing i before the decrement makes empty text skip the loop. With columns 4, "ab\r\ncd"
  // collects d, c, one space, b and reverses to "b cd".
  for (size_t i = text.size(); i-- > 0 && static_cast<int>(shown.size()) < std::max(0, columns);) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool space = c < 32 || c == 127 || c == ' ';
    if (space && last_space) continue;
    shown.push_back(space ? ' ' : static_cast<char>(c));
    last_space = space;
  }
  std::reverse(shown.begin(), shown.end());
  return shown;
}

void BrowserView::Draw(std::span<const BrowserLine> lines, double selected_hz,
                       std::string_view title) {
  image_.FillRect(0, 0, image_.width(), image_.height(), kBackground);
  if (layout_.heading >= 8) image_.Text(0, (layout_.heading - 8) / 2, title, kTitleColour);
  drawn_ = std::min(capacity(), static_cast<int>(lines.size()));
  for (int i = 0; i < drawn_; ++i) {
    const BrowserLine& line = lines[static_cast<size_t>(i)];
    const int y = layout_.heading + i * layout_.line_pitch;
    // A selected_hz that is not finite marks no line.
    if (std::isfinite(selected_hz) && std::fabs(line.freq_hz - selected_hz) <= 1.0) {
      image_.FillRect(0, y, image_.width(), layout_.line_pitch, kSelectedBackground);
    }
    const int text_y = y + (layout_.line_pitch - 8) / 2;
    std::string freq = FrequencyLabel(line.freq_hz);
    if (static_cast<int>(freq.size()) < kFrequencyColumns)
      freq.insert(0, kFrequencyColumns - freq.size(), ' ');
    // Cut to six columns so a long label cannot run into the text, which starts at pixel 56.
    image_.Text(0, text_y, freq.substr(0, kFrequencyColumns), kFrequencyColour);
    image_.Text((kFrequencyColumns + 1) * 8, text_y, TailForDisplay(line.text, text_columns()),
                kTextColour);
  }
}

int BrowserView::LineAt(int y) const noexcept {
  if (y < layout_.heading || y >= layout_.height) return -1;
  // With heading 12 and pitch 9, row 30 gives 18 / 9 = 2, valid only if at least three lines were
  // drawn.
  const int i = (y - layout_.heading) / layout_.line_pitch;
  return i < drawn_ ? i : -1;
}

}  // namespace kavel::band
