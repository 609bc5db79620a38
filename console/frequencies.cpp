// Frequencies: setting, display, tuning and speaker tone.
// Every change of the receive frequency goes through SetRxFreq, which also rebuilds
// FreqWord for the reader thread and redraws the RX number only when its text
// changes, erasing the old digits by drawing them again in the background colour.
// The tone is tuned only when F7 switches it on; later tuning leaves it where it was.
#include "console/frequencies.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "console/labels.h"
#include "link/contract.h"
#include "platform/platform.h"

namespace kavel {

double RxFreq = 0.0;
double TxFreq = 0.0;
std::atomic<int32_t> FreqWord{0};
bool SoundOn = false;

namespace {

constexpr int kFreqX = 150;
constexpr int kRxY = 0;
constexpr int kTxY = 15;
constexpr double kWordsPerHz = 16777216.0 / kModemSampleRate;  // 2^24 / 8000
// The blanks paint nothing; they put the erased number under "RX="'s digits.
constexpr const char* kEraseMargin = "   ";
// Beyond this the tenths no longer fit a long long; such values are only shown.
constexpr double kLargestExactTenths = 1e17;

}  // namespace

std::string FrequencyText(double f) {
  char text[48];
  if (!std::isfinite(f) || std::fabs(f) >= kLargestExactTenths) {
    std::snprintf(text, sizeof text, "%7.1f", f);
    return text;
  }
  // Rounded once, to tenths, halves away from zero like every rounding here
  // (printf would round exact halves to even and show -0.0 for small negatives).
  const long long tenths = std::llround(f * 10.0);
  const long long whole = (tenths < 0 ? -tenths : tenths) / 10;
  const long long tenth = (tenths < 0 ? -tenths : tenths) % 10;
  char number[40];
  std::snprintf(number, sizeof number, "%s%lld.%lld", tenths < 0 ? "-" : "", whole, tenth);
  std::snprintf(text, sizeof text, "%7s", number);
  return text;
}

int32_t FrequencyWord(double f) { return static_cast<int32_t>(std::llround(f * kWordsPerHz)); }

void SetRxFreq(double f) {
  f = std::clamp(f, kMinRxFreq, kMaxRxFreq);
  const std::string old_text = FrequencyText(RxFreq);
  const std::string new_text = FrequencyText(f);
  RxFreq = f;
  // One store of the whole word: the reader thread sees the old value or the new.
  FreqWord.store(FrequencyWord(f), std::memory_order_release);
  if (old_text == new_text) return;
  DrawPanelText(kFreqX, kRxY, kEraseMargin + old_text + kEraseMargin, kColourBackground);
  DrawPanelText(kFreqX, kRxY, "RX=" + new_text + " Hz", kColourText);
  if (NetOn.load(std::memory_order_relaxed)) SetTxFreq(f);
}

void SetTxFreq(double f) {
  DrawPanelText(kFreqX, kTxY, kEraseMargin + FrequencyText(TxFreq) + kEraseMargin,
                kColourBackground);
  TxFreq = f;
  DrawPanelText(kFreqX, kTxY, "TX=" + FrequencyText(f) + " Hz", kColourText);
}

void SetSound(bool on) {
  SoundOn = on;
  Speaker* speaker = Platform().speaker;
  if (on) {
    // Half a hertz up, then rounded: 1000.0 Hz sounds at 1001 Hz.
    speaker->Sound(static_cast<uint16_t>(std::llround(RxFreq + 0.5)));
  } else {
    speaker->NoSound();
  }
}

void ResetFrequencies() {
  RxFreq = 0.0;
  TxFreq = 0.0;
  FreqWord = 0;
  SoundOn = false;
}

}  // namespace kavel
