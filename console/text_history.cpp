// Kept rows of received text.
#include "console/text_history.h"

#include <stdexcept>

namespace kavel {

TextHistory::TextHistory(size_t capacity) : capacity_(capacity) {
  if (capacity == 0) throw std::invalid_argument("history capacity must be one row or more");
}

void TextHistory::Put(int column, uint8_t c) {
  if (column < 1) return;
  std::string& row = rows_.back();
  const auto at = static_cast<size_t>(column - 1);
  // Pads skipped cells with blanks: column 5 on an empty row gives four blanks, then c.
  if (row.size() <= at) row.resize(at + 1, ' ');
  row[at] = static_cast<char>(c);
}

void TextHistory::NewRow() {
  rows_.emplace_back();
  if (rows_.size() > capacity_) {
    rows_.pop_front();
    // Must advance with each pop, since Row subtracts first_ to find the deque index.
    ++first_;
  }
}

// The view points into the kept string, so a later Put or NewRow can invalidate it.
std::string_view TextHistory::Row(int64_t row) const {
  if (row < first_ || row > last()) return {};
  return rows_[static_cast<size_t>(row - first_)];
}

}  // namespace kavel
