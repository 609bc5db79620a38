// Frequencies: setting, display, tuning and speaker tone.
// Every change of the receive frequency goes through SetRxFreq, which also rebuilds
// FreqWord for the reader thread and redraws the RX number only when its text
// changes, erasing the old digits by drawing them again in the background colour.
// The tone is tuned only when F7 switches it on; later tuning leaves it where it was.
#include "terminal/frequencies.h"

#include <algorithm>
#include <cmath>

#include "link/contract.h"

namespace kavel {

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
