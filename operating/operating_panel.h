// The operating position's picture under the screen: the QSO's fields (the one being
// typed marked, with its cursor), when the QSO began, the macros' names on their
// keys, the last one-line message, and a standing warning while the callsign is
// NOCALL. It draws only what it is shown; the operating position owns the state.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "band/rgb_image.h"
#include "operating/macros.h"
#include "operating/qso.h"
#include "platform/platform.h"

namespace kavel::operating {

inline constexpr int kPanelHeight = 80;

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

  int height() const override { return kPanelHeight; }
  bool Update() override;
  const uint32_t* pixels() const override { return image_.pixels().data(); }
  const band::RgbImage& image() const { return image_; }

 private:
  band::RgbImage image_;
  bool changed_ = true;
};

}  // namespace kavel::operating
