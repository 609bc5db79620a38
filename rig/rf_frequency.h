// The RF frequency an operator reads: the rig's dial (the suppressed carrier of
// upper sideband) plus the audio frequency the modem sends or receives on.
#pragma once

#include <string>

namespace kavel {

// dial + audio in kHz to 10 Hz, rounded to nearest: "14071.00 kHz" for a dial of
// 14070000 Hz and 1000 Hz of audio. Empty when the sum is not a frequency (NaN,
// negative or beyond 10 THz).
std::string FormatRfFrequency(double dial_hz, double audio_hz);

}  // namespace kavel
