// The waterfall of the band view: spectrum lines as rows of colour, newest at the top,
// under a frequency scale in Hz with markers for the RX and TX frequencies. Each line
// is levelled against its own noise floor (from the spectrum), so the picture needs no
// gain control: noise sits at the dark end of a perceptual colour map (viridis, from a
// table) and a station 10 dB under the noise in 3 kHz still shows. Pixel columns map
// linearly to frequency, which is what a click is tuned by.
//
// Sizes are for the band view beside the 640 x 480 screen at 2x on a 1920 x 1080
// desktop: 320 logical pixels wide (1920 - 2 * 640 = 640 device pixels), 9.1 Hz a
// column over 100..3000 Hz; a 16-pixel scale and 240 rows, 15 s of band at 15.6 lines
// a second, leaving 224 rows under it for the browser.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "band/rgb_image.h"

namespace kavel::band {

struct WaterfallLayout {
  int width = 320;        // pixels, 16..4096
  int scale_height = 16;  // the labels (8x8 font), the ticks and the markers, >= 16
  int rows = 240;         // lines of history, >= 1
  double low_hz = 100;    // at the left edge of column 0
  double high_hz = 3000;  // at the right edge of the last column, > low_hz
  // Level of the dark end against the noise floor, and the span of the map, in dB.
  double black_db = -2;
  double range_db = 30;  // > 0
};

// The geometry of the spectrum lines fed in (Spectrum gives these).
struct LineGeometry {
  double first_hz = 0;  // centre of value 0
  double bin_hz = 1;    // > 0
  size_t bins = 0;      // values a line, >= 2
};

class Waterfall {
 public:
  // Throws std::invalid_argument naming the first setting out of range.
  Waterfall(const WaterfallLayout& layout, const LineGeometry& lines);

  const WaterfallLayout& layout() const noexcept { return layout_; }
  // The picture: scale on top, then the rows, newest first; width() x height().
  int width() const noexcept { return layout_.width; }
  int height() const noexcept { return layout_.scale_height + layout_.rows; }
  // Row y of the picture (0 .. height() - 1), valid until the next change.
  std::span<const uint32_t> Row(int y) const noexcept;
  // Pixel (x, y) of the picture; 0 off it.
  uint32_t At(int x, int y) const noexcept {
    return x >= 0 && x < width() && y >= 0 && y < height() ? Row(y)[static_cast<size_t>(x)] : 0;
  }
  // The whole picture, as a copy.
  RgbImage Picture() const;

  // Moves the rows down by one and draws `line` (lines.bins values) at the top,
  // levelled against `floor`. A line of the wrong size, or a floor that is not a
  // positive number, draws a dark row. Returns 1 if a row was added.
  size_t process(std::span<const float> line, float floor) noexcept;

  // Rows drawn at the top so far (reset() draws them all anew): a picture that copied
  // the rows at one count has them moved down by the difference at another.
  uint64_t Lines() const noexcept { return lines_drawn_; }

  // Where the markers sit; NaN hides one. Redraws the scale.
  void SetMarkers(double rx_hz, double tx_hz) noexcept;

  // Frequency at the middle of pixel column x (any x, also off the picture).
  double HzAt(double x) const noexcept;
  // The column showing hz (may lie off the picture).
  int ColumnOf(double hz) const noexcept;

  // Back to a dark picture and no markers.
  void reset() noexcept;

  // The colour map: 256 entries 0xRRGGBB, dark to light.
  static const std::array<uint32_t, 256>& ColourMap() noexcept;
  static constexpr uint32_t kRxColour = 0x55FF55;  // the panel's light green
  static constexpr uint32_t kTxColour = 0xFF5555;  // and light red
  static constexpr uint32_t kScaleColour = 0xAAAAAA;
  static constexpr uint32_t kScaleBackground = 0x000000;

 private:
  void DrawScale() noexcept;
  void Marker(double hz, int y, uint32_t colour) noexcept;

  WaterfallLayout layout_;
  LineGeometry lines_;
  // The scale's rows, then the waterfall's as a ring: the newest is row newest_ of
  // the ring, the one before it the next, so that a new line moves no pixels.
  RgbImage image_;
  int newest_ = 0;
  std::vector<int> first_bin_;  // the bins each column averages: [first_bin_[x], first_bin_[x+1])
  double rx_hz_;
  double tx_hz_;
  uint64_t lines_drawn_ = 0;
};

}  // namespace kavel::band
