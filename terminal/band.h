// What the terminal asks of a band view beside its screen: where a click falls, the
// next station above or below a frequency, and what to mark (RX, TX, on the air).
// The view is the program's (it needs the modem's audio); the terminal only tunes.
#pragma once

#include <optional>

namespace kavel {

class Band {
 public:
  virtual ~Band() = default;
  // A click at window pixel (x, y) of the unscaled window: the carrier to tune to,
  // snapped to a station's measured centre when it falls on one; none when the click
  // is not on the band view.
  virtual std::optional<double> TuneAt(int x, int y) = 0;
  // The nearest station above (direction > 0) or below (< 0) from_hz, if any.
  virtual std::optional<double> NextStation(double from_hz, int direction) = 0;
  // The terminal's tuning as it stands, to mark on the view; called every pass.
  virtual void ShowTuning(double rx_hz, double tx_hz, bool on_air) = 0;
};

}  // namespace kavel
