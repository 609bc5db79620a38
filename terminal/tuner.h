// The tuning's one owner: the receive frequency with its 24-bit word for the modem,
// the transmit frequency (following RX while NET is on), NET itself and the tone.
// Every change of tuning is one of its verbs, whoever asks: the keys' steps, a click
// or Up/Down on the band view, the receiver's AFC, a saved frequency at start-up.
// It draws nothing: each change is raised through TuningEvents, and the panel follows
// those. RX is kept in the tuning range (receiver/afc.h), so FreqWord always fits its
// 24 bits and the tone its 16. The tone is tuned only when it is switched on; later
// tuning leaves it where it was.
#pragma once

#include <cstdint>

#include "link/tuning.h"
#include "platform/platform.h"

namespace kavel {

// Why the receive frequency moved, for listeners that tell a station chosen from one
// followed.
enum class TuneCause {
  kSet,      // start-up, a saved frequency, a program's setting
  kNudge,    // the operator's steps: Left, Right, PgUp, PgDn
  kAfc,      // the receiver following the station it hears
  kStation,  // a station chosen on the band view: a click, Up or Down
  kCapture,  // AFC bringing a carrier that keyed up near RX to its measured centre
};

// What a tuner reports. Receive-frequency changes are reported in tenths of a hertz,
// the resolution the tuning is shown and followed in; finer AFC steps add up in the
// tuner and reach only the modem until they make a tenth.
class TuningEvents {
 public:
  virtual ~TuningEvents() = default;
  // RX moved from old_hz to new_hz, far enough to change its tenths.
  virtual void RxFreqChanged(double old_hz, double new_hz, TuneCause cause) = 0;
  // TX was set (on every call, changed or not).
  virtual void TxFreqChanged(double old_hz, double new_hz) = 0;
  // NET was set (on every call, changed or not).
  virtual void NetChanged(bool old_on, bool on) = 0;
};

class Tuner {
 public:
  // None is owned; all must outlive this.
  Tuner(Tuning* tuning, Speaker* speaker, TuningEvents* events)
      : tuning_(tuning), speaker_(speaker), events_(events) {}

  // Tunes RX to hz (kept in the tuning range) and sets FreqWord; when the tenths
  // change, reports it and, with NET on, brings TX along. A click on a station, Up and
  // Down come here with the station's measured centre.
  void TuneTo(double hz, TuneCause cause);
  // Moves RX by hz (the operator's steps).
  void Nudge(double hz) { TuneTo(RxFreq_ + hz, TuneCause::kNudge); }
  // One AFC step after decision phase d (AfcFollow); FreqWord is rebuilt even for a
  // step of nothing.
  void FollowAfc(uint8_t d);
  // Sets TX and reports it, on every call.
  void SetTxFreq(double hz);
  // Sets NET for the link's packets and reports it.
  void SetNet(bool on);
  // Starts the tone at RxFreq + 0.5 rounded, or stops it.
  void SetSound(bool on);

  double RxFreq() const { return RxFreq_; }
  double TxFreq() const { return TxFreq_; }
  bool NetOn() const { return tuning_->NetOn.load(std::memory_order_relaxed); }
  bool SoundOn() const { return SoundOn_; }

 private:
  Tuning* tuning_;
  Speaker* speaker_;
  TuningEvents* events_;
  double RxFreq_ = 0.0;  // Hz
  double TxFreq_ = 0.0;  // Hz, what the operator is shown
  bool SoundOn_ = false;
};

}  // namespace kavel
