// The tuner's verbs. Every receive-frequency change ends in TuneTo, which rebuilds
// FreqWord for the reader thread on every call and reports a change only when the
// tenths change, so AFC's steps far below a tenth cost the panel nothing.
#include "terminal/tuner.h"

#include <cmath>

#include "link/contract.h"
#include "link/frequency_text.h"
#include "receiver/afc.h"

namespace kavel {

void Tuner::TuneTo(double hz, TuneCause cause) {
  hz = KeepInTuningRange(hz);
  const double old_hz = RxFreq_;
  RxFreq_ = hz;
  // One store of the whole word: the reader thread sees the old value or the new.
  tuning_->FreqWord.store(static_cast<int32_t>(FrequencyWord(hz)), std::memory_order_release);
  // The tenths as they are shown: what changes the panel is what the tuning follows in.
  if (FrequencyText(old_hz) == FrequencyText(hz)) return;
  events_->RxFreqChanged(old_hz, hz, cause);
  if (NetOn()) SetTxFreq(hz);
}

void Tuner::FollowAfc(uint8_t d) { TuneTo(AfcFollow(RxFreq_, d), TuneCause::kAfc); }

void Tuner::SetTxFreq(double hz) {
  const double old_hz = TxFreq_;
  TxFreq_ = hz;
  events_->TxFreqChanged(old_hz, hz);
}

void Tuner::SetNet(bool on) {
  const bool old_on = NetOn();
  tuning_->NetOn.store(on, std::memory_order_release);
  events_->NetChanged(old_on, on);
}

void Tuner::SetSound(bool on) {
  SoundOn_ = on;
  if (on) {
    // Half a hertz up, then rounded: 1000.0 Hz sounds at 1001 Hz.
    speaker_->Sound(static_cast<uint16_t>(std::llround(RxFreq_ + 0.5)));
  } else {
    speaker_->NoSound();
  }
}

}  // namespace kavel
