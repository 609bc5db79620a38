// The receive frequency, the one tuning value, with its 24-bit form for the modem;
// the transmit frequency shown beside it (following RX while NET is on); the tone.
// RX is kept inside 0..4000 Hz, the band the 8000 Hz modem can tune, so FreqWord
// always fits its 24 bits and the tone its 16.
#pragma once

#include <cstdint>
#include <string>

#include "console/panel.h"
#include "link/frequency_text.h"
#include "link/tuning.h"
#include "platform/platform.h"

namespace kavel {

class Frequencies {
 public:
  // None is owned; all must outlive this.
  Frequencies(Tuning* tuning, Panel* panel, Speaker* speaker)
      : tuning_(tuning), panel_(panel), speaker_(speaker) {}

  // Sets RxFreq (kept within kMinRxFreq..kMaxRxFreq) and FreqWord; redraws RX (and TX
  // with NET on) when the shown text changes.
  void SetRxFreq(double f);
  // Sets TxFreq and redraws its display on every call.
  void SetTxFreq(double f);
  // Starts the tone at RxFreq + 0.5 rounded, or stops it.
  void SetSound(bool on);

  double RxFreq() const { return RxFreq_; }
  double TxFreq() const { return TxFreq_; }
  bool SoundOn() const { return SoundOn_; }

 private:
  Tuning* tuning_;
  Panel* panel_;
  Speaker* speaker_;
  double RxFreq_ = 0.0;  // Hz
  double TxFreq_ = 0.0;  // Hz, display only
  bool SoundOn_ = false;
};

}  // namespace kavel
