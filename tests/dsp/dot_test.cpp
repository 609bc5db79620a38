// The filters' dot product: every length, whole vector blocks and a tail alike, sums
// every product once (against a double-precision sum), and reads nothing past n.
#include "dsp/dot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace kavel {
namespace {

TEST(Dot, SumsEveryProductOnceAtAnyLength) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (size_t n : {0u, 1u, 7u, 8u, 15u, 16u, 17u, 31u, 33u, 384u, 385u}) {
    SCOPED_TRACE(n);
    // A poison value past n: a read beyond the end would show in the sum.
    std::vector<float> h(n + kDotLanes, 1e30f), x(n + kDotLanes, 1e30f);
    double expected = 0;
    for (size_t k = 0; k < n; ++k) {
      h[k] = value(random);
      x[k] = value(random);
      expected += double{h[k]} * double{x[k]};
    }
    EXPECT_NEAR(Dot(h.data(), x.data(), n), expected, 1e-5 * (1.0 + static_cast<double>(n)));
  }
}

}  // namespace
}  // namespace kavel
