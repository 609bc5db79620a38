// The inner loop of the modem's FIR filters (the receive matched filter, the rate
// converter's polyphase branches): the dot product of taps and samples, in explicit
// vectors so that it runs at the machine's SIMD width whatever the compiler's cost
// model decides, and in one fixed order of additions so that a filter's output does
// not depend on how its caller chunks the work.
#pragma once

#include <cstddef>

namespace kavel {

// Lengths that are a multiple of this run without a scalar tail; filters that pad
// their taps to it (with zeros) get the whole loop in vectors.
inline constexpr size_t kDotLanes = 16;

// The sum of h[k] x[k] for k < n: two running sums of eight lanes (blocks of 16 taps,
// the first eight into one and the next eight into the other), added lane by lane and
// then across, and any taps past the last whole block added after, in order.
float Dot(const float* h, const float* x, size_t n) noexcept;

}  // namespace kavel
