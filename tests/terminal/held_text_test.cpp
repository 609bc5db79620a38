// Held text: characters wait their time, in order; a signal gone drops what came
// after it; the ring never grows past its capacity.
#include "terminal/held_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kavel {
namespace {

TEST(HeldTextTest, CharactersWaitTheirTimeAndGoOutInOrder) {
  HeldText held(10);
  std::string out;
  const HeldText::Sink sink = [&](uint8_t c) { out.push_back(static_cast<char>(c)); };
  held.Hold('a', 0, sink);
  held.Hold('b', 5, sink);
  held.Release(9, sink);
  EXPECT_EQ(out, "");
  held.Release(10, sink);
  EXPECT_EQ(out, "a");
  held.Hold('c', 12, sink);
  held.ReleaseAll(sink);
  EXPECT_EQ(out, "abc");
  EXPECT_EQ(held.size(), 0u);
}

TEST(HeldTextTest, ASignalGoneDropsWhatCameAfterIt) {
  HeldText held(100);
  std::string out;
  const HeldText::Sink sink = [&](uint8_t c) { out.push_back(static_cast<char>(c)); };
  for (uint8_t t = 0; t < 10; ++t) held.Hold(static_cast<uint8_t>('0' + t), t * 10u, sink);
  held.DropSince(45, sink);  // characters at 0..40 were the signal's
  EXPECT_EQ(out, "01234");
  EXPECT_EQ(held.size(), 0u);
}

TEST(HeldTextTest, AFullRingSendsItsOldestEarly) {
  HeldText held(1000000);
  std::string out;
  const HeldText::Sink sink = [&](uint8_t c) { out.push_back(static_cast<char>(c)); };
  for (size_t i = 0; i < HeldText::kCapacity + 3; ++i) held.Hold('x', i, sink);
  EXPECT_EQ(out, "xxx");
  EXPECT_EQ(held.size(), HeldText::kCapacity);
}

}  // namespace
}  // namespace kavel
