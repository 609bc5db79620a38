// The dot product in GCC's vector extension: eight floats a vector, which the compiler
// keeps in one AVX register (two SSE ones).
#include "dsp/dot.h"

#include <cstring>

namespace kavel {
namespace {

typedef float Float8 __attribute__((vector_size(32)));

}  // namespace

// Two running vector sums, so that one addition need not wait for the other. On
// x86-64 a copy for processors with AVX2 is picked at load time; the baseline's SSE2
// takes twice as many instructions. (Not under the sanitizers: the choosing runs
// before their runtime is up, and ThreadSanitizer's then crashes.)
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
__attribute__((target_clones("avx2", "default")))
#endif
float Dot(const float* h, const float* x, size_t n) noexcept {
  Float8 even = {};
  Float8 odd = {};
  size_t k = 0;
  for (; k + kDotLanes <= n; k += kDotLanes) {
    Float8 a, b, c, d;
    std::memcpy(&a, h + k, sizeof a);
    std::memcpy(&b, x + k, sizeof b);
    std::memcpy(&c, h + k + 8, sizeof c);
    std::memcpy(&d, x + k + 8, sizeof d);
    even += a * b;
    odd += c * d;
  }
  const Float8 sum = even + odd;
  float total = 0;
  for (int l = 0; l < 8; ++l) total += sum[l];
  for (; k < n; ++k) total += h[k] * x[k];
  return total;
}

}  // namespace kavel
