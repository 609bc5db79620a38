// Filter design for the receive chain. A BPSK31 symbol is a raised-cosine pulse two
// symbols long, so its matched filter is a Hann window of that length; a shorter
// window trades a little noise for less smearing between neighbouring symbols.
#pragma once

#include <cstddef>
#include <vector>

#include "link/contract.h"

namespace kavel::taps {

// The matched window's length where no other is given (the band view's channels, the
// signal meter; the main receiver reads through ChannelFilter below): a symbol and a
// half. Read at the symbol centres, the full two-symbol pulse leaves a sixth of
// each neighbour in every reading, which costs most on the preamble's reversals
// and with the carrier off frequency; 320 and 384 taps catch and copy alike within
// the benchmark's spread, 256 copies worse, 448 and 512 catch clearly less
// (bench/README.md).
inline constexpr size_t kDefaultMatchedLength = 3 * kAudioSamplesPerSymbol / 2;

// A Hann window of `length` taps (length >= 2), normalised to unit sum (unity gain
// at DC). Throws std::invalid_argument naming the length when it is too small.
std::vector<float> MatchedPulse(size_t length = kDefaultMatchedLength);

// The main receiver's channel filter. The matched pulse passes a neighbour 40 or 50 Hz
// away far too well: its skirt from 25 to 40 Hz falls slowly just where the
// neighbour's own spectrum rises, which lets a station 10 dB up 40 Hz away in at
// -6 dB. This filter instead makes the whole pulse, the sender's raised cosine
// followed by it, a Nyquist raised cosine of `rolloff` at the symbol rate: nothing
// beyond (1 + rolloff) * 15.625 Hz, and (nearly) no symbol in its neighbours' centre
// readings. It is the ideal response cut to `length` taps by a Hann window. Six
// symbols long it is 18 dB down already at a neighbour's reversal tone 24.4 Hz out
// (four symbols left that at 14 dB, enough for a neighbour's preamble over the
// wanted's to keep carrier detect shut), 70 dB from 40 Hz on, and leaves 4 % of a
// symbol in each neighbour's reading where the 384-tap matched pulse left 9 %; on
// white noise it loses 0.15 dB against the full matched pulse, the 384 taps 0.23.
// It delays the baseband by three symbols.
// std::invalid_argument when length < 2 or rolloff is not within (0, 1].
inline constexpr size_t kChannelFilterLength = 6 * kAudioSamplesPerSymbol;
inline constexpr double kChannelRolloff = 0.5;
std::vector<float> ChannelFilter(size_t length = kChannelFilterLength,
                                 double rolloff = kChannelRolloff);

// A plain low-pass to `cutoff_hz`, the ideal response cut to `length` taps by a Hann
// window (unit sum). The signal detector hears a preamble as far off as it captures
// through it: flat to 30 Hz, where a station 15 Hz off has its farther tone, and
// 40 dB down from 55 Hz, where a station 40 Hz off has its farther one, so that
// station's nearer tone reads as a lone carrier, not a preamble a fold away.
// std::invalid_argument when length < 2 or the cutoff is not within (0, 4000).
inline constexpr double kCaptureCutoffHz = 40;
std::vector<float> LowPass(double cutoff_hz, size_t length = kChannelFilterLength);

}  // namespace kavel::taps
