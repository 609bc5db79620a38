// The 640 x 480, 16-colour screen as plain memory: one palette index a pixel, the
// panel drawing operations and the 25 x 80 text window of 8 x 16 cells above it.
// A window or a PNG writer only shows these pixels. Drawing off the screen is cut at
// its edges, so no operation ever writes outside the pixel array.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace kavel {

inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 480;
inline constexpr int kTextRows = 25;
inline constexpr int kTextColumns = 80;
inline constexpr int kCellWidth = 8;
inline constexpr int kCellHeight = 16;
inline constexpr int kTextColour = 15;  // the high-intensity text of the window

class Framebuffer : public Graphics, public TextWindow {
 public:
  Framebuffer();

  // Graphics. With clip true, drawing is also cut at the viewport's rectangle.
  void SetViewport(int x1, int y1, int x2, int y2, bool clip) override;
  void SetBkColor(int c) override;
  void SetColor(int c) override;
  void OutTextXY(int x, int y, std::string_view s) override;
  void Circle(int x, int y, int r) override;
  void Line(int x1, int y1, int x2, int y2) override;

  // TextWindow. The cursor never wraps or scrolls by itself.
  void WriteChar(uint8_t c) override;
  int CursorColumn() const override { return column_; }
  int CursorRow() const override { return row_; }
  void ScrollUp() override;
  void MoveCursor(int row, int column) override;

  // The palette index stored at a screen pixel (0 shows as the background colour).
  uint8_t PixelAt(int x, int y) const { return pixels_[y * kScreenWidth + x]; }
  // The palette index a pixel shows, with colour 0 mapped to the background colour.
  uint8_t ShownColourAt(int x, int y) const;
  int BackgroundColour() const { return background_; }
  int DrawingColour() const { return colour_; }
  // Counts changes, so that a presenter shows only a changed screen.
  uint64_t Generation() const { return generation_; }
  // The generation of the last change in screen row y, so that a presenter can send
  // only the rows that changed since the frame it showed last.
  uint64_t RowGeneration(int y) const { return row_generation_[y]; }
  // The screen as shown, 0xRRGGBB a pixel, row by row: kScreenWidth * kScreenHeight values.
  void ShownRgb(uint32_t* out) const;
  // Screen rows first .. end - 1.
  struct RowRun {
    int first;
    int end;
  };
  // Only the rows changed since `generation` (a value Generation() gave), converted
  // into out (laid out as ShownRgb's, other rows left as they are), and their runs
  // top to bottom in *runs: what a presenter that showed that generation must send.
  void ShownRgbChangedSince(uint64_t generation, uint32_t* out, std::vector<RowRun>* runs) const;

 private:
  void Plot(long x, long y, int colour);  // screen coordinates, wide enough not to overflow
  void ConvertRows(int first, int end, uint32_t* out) const;

  std::array<uint8_t, kScreenWidth * kScreenHeight> pixels_{};
  int origin_x_ = 0;
  int origin_y_ = 0;
  bool clip_ = false;
  int clip_x1_ = 0;
  int clip_y1_ = 0;
  int clip_x2_ = kScreenWidth - 1;
  int clip_y2_ = kScreenHeight - 1;
  int colour_ = 15;
  int background_ = 0;
  int column_ = 1;
  int row_ = 1;
  uint64_t generation_ = 0;
  std::array<uint64_t, kScreenHeight> row_generation_{};
};

// The standard 16-colour PC palette as 0xRRGGBB.
extern const std::array<uint32_t, 16> kPalette;

}  // namespace kavel
