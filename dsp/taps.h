// Filter design for the receive chain. A BPSK31 symbol is a raised-cosine pulse two
// symbols long, so its matched filter is a Hann window of that length; a shorter
// window trades a little noise for less smearing between neighbouring symbols.
#pragma once

#include <cstddef>
#include <vector>

#include "link/contract.h"

namespace kavel::taps {

// The window length the receive chain uses unless told otherwise: a symbol and a
// half. Read at the symbol centres, the full two-symbol pulse leaves a sixth of
// each neighbour in every reading, which costs most on the preamble's reversals
// and with the carrier off frequency; 320 and 384 taps catch and copy alike within
// the benchmark's spread, 256 copies worse, 448 and 512 catch clearly less
// (bench/README.md).
inline constexpr size_t kDefaultMatchedLength = 3 * kAudioSamplesPerSymbol / 2;

// A Hann window of `length` taps (length >= 2), normalised to unit sum (unity gain
// at DC). Throws std::invalid_argument naming the length when it is too small.
std::vector<float> MatchedPulse(size_t length = kDefaultMatchedLength);

}  // namespace kavel::taps
