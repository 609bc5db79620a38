// Frequencies: setting, display, tuning and speaker tone.
// Every change of the receive frequency goes through SetRxFreq, which also rebuilds
// FreqWord for the reader thread and redraws the RX number only when its text
// changes, erasing the old digits by drawing them again in the background colour.
// The tone is tuned only when F7 switches it on; later tuning leaves it where it was.
#include "console/frequencies.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "link/contract.h"

namespace kavel {

namespace {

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

void Frequencies::SetRxFreq(double f) {
  f = std::clamp(f, kMinRxFreq, kMaxRxFreq);
  const std::string old_text = FrequencyText(RxFreq_);
  const std::string new_text = FrequencyText(f);
  RxFreq_ = f;
  // One store of the whole word: the reader thread sees the old value or the new.
  tuning_->FreqWord.store(static_cast<int32_t>(FrequencyWord(f)), std::memory_order_release);
  if (old_text == new_text) return;
  panel_->ShowRxFreq(old_text, new_text);
  if (tuning_->NetOn.load(std::memory_order_relaxed)) SetTxFreq(f);
}

void Frequencies::SetTxFreq(double f) {
  const std::string old_text = FrequencyText(TxFreq_);
  TxFreq_ = f;
  panel_->ShowTxFreq(old_text, FrequencyText(f));
}

void Frequencies::SetSound(bool on) {
  SoundOn_ = on;
  if (on) {
    // Half a hertz up, then rounded: 1000.0 Hz sounds at 1001 Hz.
    speaker_->Sound(static_cast<uint16_t>(std::llround(RxFreq_ + 0.5)));
  } else {
    speaker_->NoSound();
  }
}

}  // namespace kavel
