// Frequencies: setting, display, tuning and speaker tone.
#include "console/frequencies.h"

#include <cmath>
#include <cstdio>

namespace kavel {

double RxFreq = 0.0;
double TxFreq = 0.0;
std::atomic<int32_t> FreqWord{0};
bool SoundOn = false;

std::string FrequencyText(double f) {
  char text[32];
  std::snprintf(text, sizeof text, "%7.1f", f);
  return text;
}

void SetRxFreq(double f) {
  RxFreq = f;
  FreqWord.store(static_cast<int32_t>(std::lround(f / 8000.0 * 16777216.0)));
}

void SetTxFreq(double f) { TxFreq = f; }

void SetSound(bool on) { SoundOn = on; }

void ResetFrequencies() {
  RxFreq = 0.0;
  TxFreq = 0.0;
  FreqWord = 0;
  SoundOn = false;
}

}  // namespace kavel
