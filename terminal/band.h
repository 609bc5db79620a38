// What the terminal asks of a band view beside its screen: where a click falls, the
// next station above or below a frequency, and what to mark (RX, TX, on the air).
// The view is the program's (it needs the modem's audio); the terminal only tunes.
#pragma once

#include <optional>
#include <string>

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

  // The station list's scrolling and keyboard cursor. A view without a list takes
  // none of it.
  // Scrolls the list by rows (> 0 towards the top) when (x, y) is over it; true then.
  virtual bool ScrollAt(int x, int y, int rows) {
    (void)x, (void)y, (void)rows;
    return false;
  }
  // The list has the keyboard (its cursor line is shown) or gives it back.
  virtual void SetListFocus(bool on) { (void)on; }
  // Moves the cursor line by lines (> 0 down the list), scrolling it into view.
  virtual void MoveListCursor(int lines) { (void)lines; }
  // The carrier of the station on the cursor line, if there is one.
  virtual std::optional<double> ListCursorStation() { return std::nullopt; }
  // A selection of list lines from the one under a press to the one dragged to;
  // false when (x, y) is not over a line.
  virtual bool SelectFrom(int x, int y) {
    (void)x, (void)y;
    return false;
  }
  virtual void SelectTo(int x, int y) { (void)x, (void)y; }
  virtual void ClearSelection() {}
  // The selected lines as the list shows them, joined by LF; empty for none.
  virtual std::string SelectedText() { return {}; }
};

}  // namespace kavel
