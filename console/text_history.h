// The rows of received text as the text window showed them, oldest first: what a
// scrolled-back view redraws and a selection copies. A row holds its cells 1..79 as
// written (blanks where nothing was); the last row is the cursor's. At most
// `capacity` rows are kept, the oldest dropped first, so memory stays bounded
// however long the terminal runs. Rows are numbered from the first ever written;
// a dropped row keeps its number, so a number held elsewhere never moves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace kavel {

// Rows kept for scrolling back, the window's own 25 among them.
inline constexpr size_t kScrollbackRows = 10000;

class TextHistory {
 public:
  // Throws std::invalid_argument for a capacity of 0.
  explicit TextHistory(size_t capacity = kScrollbackRows);

  // Writes glyph c into cell `column` (1..79) of the last row.
  void Put(int column, uint8_t c);
  // Starts a new last row, dropping the oldest when full.
  void NewRow();

  // The numbers of the oldest kept row and of the last row.
  int64_t first() const { return first_; }
  int64_t last() const { return first_ + static_cast<int64_t>(rows_.size()) - 1; }
  // Row `row` as written, trailing cells never written left out; empty when not kept.
  std::string_view Row(int64_t row) const;

 private:
  size_t capacity_;
  std::deque<std::string> rows_{1};
  int64_t first_ = 0;
};

}  // namespace kavel
