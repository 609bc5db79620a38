/*
 * Turns lines of spectrum power into a scrolling colour picture with a frequency scale and two
 * markers on top. The constructor works out which bins fall in each pixel column; process() then
 * makes one pixel row of each line, from power over the floor in dB to an entry of the colour
 * table. The rows under the scale are a ring in which newest_ marks the latest, so image_ itself
 * is not in display order and Row() or Picture() puts it right. The scale lies outside the ring
 * and is redrawn whole when a marker changes.
 */
#include "band/waterfall.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace kavel::band {
namespace {

constexpr double kNoMarker = std::numeric_limits<double>::quiet_NaN();

// Viridis, by a polynomial fit of the published map (good to about 1 % of a channel),
// sampled once into the table.
std::array<uint32_t, 256> MakeViridis() {
  // One row per power of t, lowest first, and one column per channel: red, green, blue.
  static constexpr double c[7][3] = {{0.2777273272234177, 0.005407344544966578, 0.3340998053353061},
                                     {0.1050930431085774, 1.404613529898575, 1.384590162594685},
                                     {-0.3308618287255563, 0.214847559468213, 0.09509516302823659},
                                     {-4.634230498983486, -5.799100973351585, -19.33244095627987},
                                     {6.228269936347081, 14.17993336680509, 56.69055260068105},
                                     {4.776384997670288, -13.74514537774601, -65.35303263337234},
                                     {-5.435455855934631, 4.645852612178535, 26.3124352495832}};
  std::array<uint32_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    const double t = i / 255.0;
    uint32_t rgb = 0;
    for (int ch = 0; ch < 3; ++ch) {
      double v = c[6][ch];
      for (int k = 5; k >= 0; --k) v = v * t + c[k][ch];
      // The clamp keeps a fit that strays outside 0..1 from spilling into the neighbouring
      // channel's bits. Entry 0 comes to 71, 1, 85, or 0x470155, so the lowest colour is a dark
      // violet, not black.
      rgb = (rgb << 8) | static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
    }
    table[static_cast<size_t>(i)] = rgb;
  }
  return table;
}

}  // namespace

const std::array<uint32_t, 256>& Waterfall::ColourMap() noexcept {
  static const std::array<uint32_t, 256> table = MakeViridis();
  return table;
}

Waterfall::Waterfall(const WaterfallLayout& layout, const LineGeometry& lines)
    : layout_(layout),
      lines_(lines),
      image_((layout.width >= 16 && layout.width <= 4096)
                 ? layout.width
                 : throw std::invalid_argument("width must be 16..4096"),
             (layout.scale_height >= 16 && layout.rows >= 1 &&
              layout.scale_height + layout.rows <= 4096)
                 ? layout.scale_height + layout.rows
                 : throw std::invalid_argument(
                       "scale height must be 16 or more and rows 1 or more, 4096 in all")),
      rx_hz_(kNoMarker),
      tx_hz_(kNoMarker) {
  // Written as a negated comparison so that a NaN limit is refused too.
  if (!(layout.high_hz > layout.low_hz) || !std::isfinite(layout.low_hz) ||
      !std::isfinite(layout.high_hz)) {
    throw std::invalid_argument("high frequency must be above the low frequency");
  }
  if (!(layout.range_db > 0) || !std::isfinite(layout.black_db)) {
    throw std::invalid_argument("range must be positive and the black level a number");
  }
  if (!(lines.bin_hz > 0) || !std::isfinite(lines.first_hz) || lines.bins < 2) {
    throw std::invalid_argument("line geometry needs a positive bin width and 2 or more bins");
  }
  // Column x shows the bins whose centres fall in it; a column narrower than a bin
  // shows the nearest one.
  first_bin_.resize(static_cast<size_t>(layout.width) + 1);
  // One entry more than there are columns: column x owns bins first_bin_[x] up to but not
  // including first_bin_[x + 1], so neighbouring columns share no bin. With 2.9 Hz columns from
  // 100 Hz and 3.90625 Hz bins from 101.5625 Hz the entries begin 0, 1, 2, 2: column 2 is empty
  // and takes the nearest bin, 1.
  for (int x = 0; x <= layout.width; ++x) {
    const double hz = layout.low_hz + (layout.high_hz - layout.low_hz) * x / layout.width;
    first_bin_[static_cast<size_t>(x)] =
        static_cast<int>(std::ceil((hz - lines.first_hz) / lines.bin_hz));
  }
  reset();
}

void Waterfall::reset() noexcept {
  image_.FillRect(0, 0, image_.width(), image_.height(), ColourMap()[0]);
  newest_ = 0;
  rx_hz_ = kNoMarker;
  tx_hz_ = kNoMarker;
  // Counts every row as drawn anew; the count goes on rising through a reset instead of returning
  // to 0.
  lines_drawn_ += static_cast<uint64_t>(layout_.rows);
  DrawScale();
}

std::span<const uint32_t> Waterfall::Row(int y) const noexcept {
  const int top = layout_.scale_height;
  if (y < top) return image_.row(y);
  // With 4 rows and newest_ at 3, the rows from the top down are 3, 0, 1, 2.
  return image_.row(top + (newest_ + (y - top)) % layout_.rows);
}

RgbImage Waterfall::Picture() const {
  RgbImage picture(width(), height());
  for (int y = 0; y < height(); ++y) std::ranges::copy(Row(y), picture.row(y).begin());
  return picture;
}

double Waterfall::HzAt(double x) const noexcept {
  return layout_.low_hz + (layout_.high_hz - layout_.low_hz) * (x + 0.5) / layout_.width;
}

int Waterfall::ColumnOf(double hz) const noexcept {
  const double x = (hz - layout_.low_hz) / (layout_.high_hz - layout_.low_hz) * layout_.width;
  if (!std::isfinite(x)) return -1;
  // The clamp keeps the cast within int for far-off frequencies, and floor puts -0.3 in column -1,
  // not 0.
  return static_cast<int>(std::floor(std::clamp(x, -1e6, 1e6)));
}

size_t Waterfall::process(std::span<const float> line, float floor) noexcept {
  const int w = image_.width();
  // The oldest row gives way to the newest.
  newest_ = (newest_ + layout_.rows - 1) % layout_.rows;
  auto row = image_.row(layout_.scale_height + newest_);
  ++lines_drawn_;
  const auto& map = ColourMap();
  // An unusable line still takes up a row, in the lowest colour, so the picture keeps its pace in
  // time.
  if (line.size() != lines_.bins || !(floor > 0) || !std::isfinite(floor)) {
    std::fill(row.begin(), row.end(), map[0]);
    return 1;
  }
  const double black = layout_.black_db;
  const double scale = 255.0 / layout_.range_db;
  const long last = static_cast<long>(lines_.bins) - 1;
  for (int x = 0; x < w; ++x) {
    long a = first_bin_[static_cast<size_t>(x)];
    long b = first_bin_[static_cast<size_t>(x) + 1];
    double power = 0;
    if (b <= a) {  // no bin centre inside: the nearest bin
      const double centre = (HzAt(x) - lines_.first_hz) / lines_.bin_hz;
      const long k = std::clamp<long>(std::lround(centre), 0, last);
      power = line[static_cast<size_t>(k)];
    } else {
      a = std::clamp<long>(a, 0, last);
      // At least one bin is left, so the division below is never by zero; a column beyond the
      // line's ends repeats the edge bin.
      b = std::clamp<long>(b, a + 1, last + 1);
      for (long k = a; k < b; ++k) power += line[static_cast<size_t>(k)];
      power /= static_cast<double>(b - a);
    }
    // Limits the level to -60 dB, as a power of 0 has no logarithm.
    const double db = 10 * std::log10(std::max(power / floor, 1e-6));
    const double index = std::clamp((db - black) * scale, 0.0, 255.0);
    // A NaN passes through the clamp, so it is caught before the cast.
    row[static_cast<size_t>(x)] = map[static_cast<size_t>(std::isfinite(index) ? index : 0)];
  }
  return 1;
}

void Waterfall::SetMarkers(double rx_hz, double tx_hz) noexcept {
  rx_hz_ = rx_hz;
  tx_hz_ = tx_hz;
  DrawScale();
}

void Waterfall::Marker(double hz, int y, uint32_t colour) noexcept {
  // ColumnOf gives -1 here, which would leave half a triangle at the left edge.
  if (!std::isfinite(hz)) return;
  const int x = ColumnOf(hz);
  // A small triangle pointing down at the column, 7 pixels wide, 4 tall.
  for (int r = 0; r < 4; ++r) image_.FillRect(x - (3 - r), y + r, 2 * (3 - r) + 1, 1, colour);
}

void Waterfall::DrawScale() noexcept {
  const int h = layout_.scale_height;
  image_.FillRect(0, 0, image_.width(), h, kScaleBackground);
  // Ticks every 100 Hz, longer at 500 Hz, labelled where a label fits.
  const double span = layout_.high_hz - layout_.low_hz;
  const double px_per_hz = layout_.width / span;
  // A four-digit label is 32 pixels wide, so 40 pixels between labels leaves a gap of 8.
  const int label_every = px_per_hz * 500 >= 40 ? 500 : 1000;
  const int tick_bottom = h - 5;  // the markers take the last rows
  for (long f = static_cast<long>(std::ceil(layout_.low_hz / 100)) * 100; f <= layout_.high_hz;
       f += 100) {
    const int x = ColumnOf(static_cast<double>(f));
    const bool major = f % 500 == 0;
    image_.FillRect(x, tick_bottom - (major ? 3 : 1), 1, major ? 3 : 1, kScaleColour);
    if (f % label_every != 0) continue;
    char label[24];
    const int n = std::snprintf(label, sizeof label, "%ld", f);
    const int lx = x - n * 4;
    if (lx < 0 || lx + n * 8 > image_.width()) continue;
    image_.Text(lx, 0, std::string_view(label, static_cast<size_t>(n)), kScaleColour);
  }
  Marker(tx_hz_, h - 4, kTxColour);
  Marker(rx_hz_, h - 4, kRxColour);  // on top when the two coincide
}

}  // namespace kavel::band
