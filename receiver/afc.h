// The tuning rules every receive channel shares, the terminal's and each of the band
// view's alike: the range a receive frequency is kept in (the band the 8000 Hz modem
// can tune, so the frequency word always fits its 24 bits), and the AFC rule, which
// turns a decision's phase change into a step of the frequency towards the signal.
// Pure functions: the frequency they move is their caller's.
#pragma once

#include <cstdint>

namespace kavel {

// Hz per unit of phase error per symbol. An offset of f Hz turns the phase by 8.2 f
// units a symbol, so each step takes out 1.6 % of the offset: about two seconds to
// settle, and a carrier drifting 30 Hz a minute is followed about 1 Hz behind (ten
// times slower lagged 10 Hz and lost it). On noise near the limit of copy the
// frequency still wanders only a tenth or two of a hertz.
inline constexpr double kAfcStep = 0.002;
// The band view's channels keep the older, ten times slower rate: they still read
// through the matched filter, which lets a strong neighbour in, and in a crowded
// band a faster loop has more to be pulled by.
inline constexpr double kBandAfcStep = 0.0002;
// The soft reader's AFC (kavel-decode's channel, the band view's channels): the share
// of the carrier offset its detector measures taken out each symbol, about a second
// to settle and slow enough that noise on the estimate barely moves the frequency.
inline constexpr double kSoftAfcShare = 0.05;

// The signed phase error -63..63 of a DecisionPhase d; 0 on an ideal or a quarter turn off.
int AfcPhaseError(uint8_t d);

// f kept within kMinRxFreq..kMaxRxFreq.
double KeepInTuningRange(double f);

// Where one AFC step moves a channel tuned to hz: by -AfcPhaseError(d) * step,
// kept in the tuning range.
double AfcFollow(double hz, uint8_t d, double step = kAfcStep);

}  // namespace kavel
