// Filter design for the receive chain. A BPSK31 symbol is a raised-cosine pulse two
// symbols long, so its matched filter is a Hann window of that length; a shorter
// window trades a little noise for less smearing between neighbouring symbols.
#pragma once

#include <cstddef>
#include <vector>

namespace kavel::taps {

inline constexpr size_t kSymbolSamples = 256;  // one symbol period at 8000 Hz
// The window length the receive chain uses unless told otherwise: a symbol and a
// half. The terminal decides on one phase sample against the one a symbol before,
// so less smearing across symbols is worth more than the last dB of noise; over
// 256 to 512 taps this length gave the lowest error rate at -9 dB (bench/).
inline constexpr size_t kDefaultMatchedLength = 3 * kSymbolSamples / 2;

// A Hann window of `length` taps (length >= 2), normalised to unit sum (unity gain
// at DC). Throws std::invalid_argument naming the length when it is too small.
std::vector<float> MatchedPulse(size_t length = kDefaultMatchedLength);

}  // namespace kavel::taps
