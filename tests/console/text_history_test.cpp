// Kept rows: written as a window shows them, numbered for good, bounded.
#include "console/text_history.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kavel {
namespace {

TEST(TextHistoryTest, RowsAsWrittenAndTheOldestDroppedWhenFull) {
  EXPECT_THROW(TextHistory(0), std::invalid_argument);
  TextHistory h(3);
  h.Put(1, 'a');
  h.Put(4, 'd');  // cells not written are blanks
  h.Put(1, 'A');  // written over, as a CR alone leaves it
  EXPECT_EQ(h.Row(0), "A  d");
  for (char c : {'b', 'c', 'e'}) {
    h.NewRow();
    h.Put(1, static_cast<uint8_t>(c));
  }
  EXPECT_EQ(h.first(), 1);
  EXPECT_EQ(h.last(), 3);
  EXPECT_EQ(h.Row(0), "") << "dropped";
  EXPECT_EQ(h.Row(1), "b");
  EXPECT_EQ(h.Row(3), "e");
  EXPECT_EQ(h.Row(4), "");
}

}  // namespace
}  // namespace kavel
