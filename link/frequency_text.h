// The receive frequency's range and its text: what the terminal, the settings file, the
// band view and the tools all show or accept. RX is kept inside 0..4000 Hz, the band the
// 8000 Hz modem can tune, so the frequency word always fits its 24 bits.
#pragma once

#include <string>

namespace kavel {

inline constexpr double kMinRxFreq = 0.0;     // Hz
inline constexpr double kMaxRxFreq = 4000.0;  // Hz, half the modem's sample rate

// The value in tenths as FrequencyText shows it: rounded once, halves away from zero.
// For |f| below 1e17 (beyond that the tenths do not fit); what shows a frequency and
// follows its changes compares these, so it changes exactly when the text does.
long long FrequencyTenths(double f);

// The value rounded to one decimal (halves away from zero), right-aligned in 7 characters.
std::string FrequencyText(double f);

}  // namespace kavel
