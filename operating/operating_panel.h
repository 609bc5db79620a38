// The operating position's picture under the screen: the QSO's fields (the one being
// typed marked, with its cursor), when the QSO began, the macros' names on their
// keys, the last one-line message, a standing warning while the callsign is NOCALL,
// and the station line: the software modem's transmit level and the S/N and IMD of
// the station tuned. It draws only what it is shown; the operating position owns the
// state, and the station line's figures are asked for at each frame.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "band/rgb_image.h"
#include "dsp/signal_meter.h"
#include "operating/macros.h"
#include "operating/qso.h"
#include "platform/platform.h"

namespace kavel::operating {

inline constexpr int kPanelHeight = 94;

// The station line as shown: each figure's text, an empty one leaving its place blank.
struct StationLine {
  std::string tx_level;  // "-6 dB"; empty without the software modem
  std::string snr;       // "23 dB", "--" while nothing is measured; empty without a meter
  std::string imd;       // "-28 dB" or "--"; empty without a meter
  bool operator==(const StationLine&) const = default;
};
// The line for a transmit level (none: a modem box sets its own) and the meter's
// figures (none: there is no meter, the modem's audio is not ours).
StationLine StationLineFor(std::optional<double> tx_level_db, std::optional<SignalMeasures> measures);

struct PanelView {
  const Qso* qso = nullptr;
  std::optional<Field> editing;  // the field being typed, and what is typed so far
  std::string typed;
  std::string began;  // "2025-12-26 12:34Z", or empty
  std::array<std::string, kMacroCount> macro_names;
  std::string message;  // the last one-line message, or empty for the key help
  std::string warning;  // shown while it stands, or empty
};

class OperatingPanel : public BelowPanel {
 public:
  OperatingPanel();
  // Draws the view; the window shows it at its next frame.
  void Show(const PanelView& view);
  // Where the station line's figures come from, asked at each Update; unset, the line
  // stays blank.
  void SetStationLine(std::function<StationLine()> line) { station_source_ = std::move(line); }

  int height() const override { return kPanelHeight; }
  bool Update() override;
  const uint32_t* pixels() const override { return image_.pixels().data(); }
  const band::RgbImage& image() const { return image_; }

 private:
  void DrawStationLine();

  band::RgbImage image_;
  bool changed_ = true;
  std::function<StationLine()> station_source_;
  StationLine station_;
};

}  // namespace kavel::operating
