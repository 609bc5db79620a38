// A text window in memory for the receiver's tests: a 25 x 80 grid of character
// codes with a cursor, behaving as the platform's teletype output must, and noting
// anything the receiver must never ask of it (writing into column 80, moving
// below row 25, control codes other than 8, 10 and 13).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace kavel::testing {

class TextGrid : public TextWindow {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  TextGrid() { Clear(); }

  void WriteChar(uint8_t c) override {
    if (c == 13) {
      column_ = 1;
    } else if (c == 10) {
      if (row_ == kRows) {
        misuse = true;  // the window would scroll by itself
      } else {
        ++row_;
      }
    } else if (c == 8) {
      if (column_ > 1) --column_;
    } else if (c >= 32) {
      cells_[row_ - 1][column_ - 1] = c;
      if (column_ == kColumns) {
        misuse = true;  // the window would wrap by itself
      } else {
        ++column_;
      }
    } else {
      misuse = true;
    }
  }
  int CursorColumn() const override { return column_; }
  int CursorRow() const override { return row_; }
  void ScrollUp() override {
    for (int r = 0; r + 1 < kRows; ++r) cells_[r] = cells_[r + 1];
    cells_[kRows - 1].fill(' ');
    ++scrolls;
  }

  void MoveCursor(int row, int column) override {
    if (row < 1 || row > kRows || column < 1 || column > kColumns) {
      misuse = true;
      return;
    }
    row_ = row;
    column_ = column;
  }

  // Row 1..25 as text with trailing blanks cut.
  std::string Row(int row) const {
    std::string s(cells_[row - 1].begin(), cells_[row - 1].end());
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
  int Cell(int row, int column) const { return static_cast<uint8_t>(cells_[row - 1][column - 1]); }
  // Puts the cursor somewhere, as earlier output would have.
  void MoveTo(int row, int column) {
    row_ = row;
    column_ = column;
  }
  void Clear() {
    for (auto& r : cells_) r.fill(' ');
    row_ = 1;
    column_ = 1;
    scrolls = 0;
    misuse = false;
  }

  int scrolls = 0;
  bool misuse = false;

 private:
  std::array<std::array<char, kColumns>, kRows> cells_{};
  int row_ = 1;
  int column_ = 1;
};

}  // namespace kavel::testing
