// The receive frequency, the one tuning value, with its 24-bit form for the modem;
// the transmit frequency shown beside it (following RX while NET is on); the tone.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace kavel {

extern double RxFreq;                // Hz
extern double TxFreq;                // Hz, display only
extern std::atomic<int32_t> FreqWord;  // RxFreq / 8000 * 2^24, rounded; read by the reader thread
extern bool SoundOn;

// The value rounded to one decimal, right-aligned in 7 characters.
std::string FrequencyText(double f);

// Sets RxFreq and FreqWord; redraws RX (and TX with NET on) when the text changes.
void SetRxFreq(double f);
// Sets TxFreq and redraws its display on every call.
void SetTxFreq(double f);
// Starts the tone at RxFreq + 0.5 rounded, or stops it.
void SetSound(bool on);

// Back to start-up values (tests).
void ResetFrequencies();

}  // namespace kavel
