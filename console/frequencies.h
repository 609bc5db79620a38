// The receive frequency, the one tuning value, with its 24-bit form for the modem;
// the transmit frequency shown beside it (following RX while NET is on); the tone.
// RX is kept inside 0..4000 Hz, the band the 8000 Hz modem can tune, so FreqWord
// always fits its 24 bits and the tone its 16.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace kavel {

inline constexpr double kMinRxFreq = 0.0;     // Hz
inline constexpr double kMaxRxFreq = 4000.0;  // Hz, half the modem's sample rate

extern double RxFreq;                  // Hz
extern double TxFreq;                  // Hz, display only
extern std::atomic<int32_t> FreqWord;  // RxFreq / 8000 * 2^24, rounded; read by the reader thread
extern bool SoundOn;

// The value rounded to one decimal (halves away from zero), right-aligned in 7 characters.
std::string FrequencyText(double f);

// f / 8000 * 2^24, rounded to the nearest integer, halves away from zero.
int32_t FrequencyWord(double f);

// Sets RxFreq (kept within kMinRxFreq..kMaxRxFreq) and FreqWord; redraws RX (and TX with
// NET on) when the shown text changes.
void SetRxFreq(double f);
// Sets TxFreq and redraws its display on every call.
void SetTxFreq(double f);
// Starts the tone at RxFreq + 0.5 rounded, or stops it.
void SetSound(bool on);

// Back to start-up values (tests).
void ResetFrequencies();

}  // namespace kavel
