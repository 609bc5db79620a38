#include "band/rgb_image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "link/frequency_text.h"
#include "platform/panel_text.h"

namespace kavel::band {

RgbImage::RgbImage(int width, int height, uint32_t fill) : width_(width), height_(height) {
  if (width < 1 || width > 4096) throw std::invalid_argument("image width must be 1..4096");
  if (height < 1 || height > 4096) throw std::invalid_argument("image height must be 1..4096");
  // Widening before the multiplication keeps the product in size_t; the largest image has 4096 *
  // 4096 = 16777216 pixels.
  pixels_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), fill);
}

uint32_t RgbImage::At(int x, int y) const noexcept {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
}

void RgbImage::Set(int x, int y, uint32_t rgb) noexcept {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)] = rgb;
}

void RgbImage::FillRect(int x, int y, int w, int h, uint32_t rgb) noexcept {
  const long x1 = std::max<long>(0, x), y1 = std::max<long>(0, y);
  const long x2 = std::min<long>(width_, static_cast<long>(x) + w);
  const long y2 = std::min<long>(height_, static_cast<long>(y) + h);
  if (x1 >= x2) return;
  for (long yy = y1; yy < y2; ++yy) {
    const auto row = pixels_.begin() + yy * width_;
    std::fill(row + x1, row + x2, rgb);
  }
}

void RgbImage::Text(int x, int y, std::string_view text, uint32_t rgb) noexcept {
  DrawPanelText(x, y, width_, text,
                [&](long px, long py) { Set(static_cast<int>(px), static_cast<int>(py), rgb); });
}

void RgbImage::Blit(const RgbImage& src, int x, int y) noexcept {
  // Row by row, the columns that fall inside this image.
  const int x1 = std::max(0, x);
  const int x2 = static_cast<int>(std::min<long>(width_, static_cast<long>(x) + src.width()));
  if (x1 >= x2) return;
  for (int sy = 0; sy < src.height(); ++sy) {
    const long dy = static_cast<long>(y) + sy;
    if (dy < 0 || dy >= height_) continue;
    std::memcpy(&pixels_[static_cast<size_t>(dy) * width_ + x1],
                &src.pixels_[static_cast<size_t>(sy) * src.width_ + (x1 - x)],
                sizeof(uint32_t) * static_cast<size_t>(x2 - x1));
  }
}

std::string FrequencyLabel(double hz) {
  if (!std::isfinite(hz) || std::fabs(hz) > 1e12) return "?";
  // The panel's own rounding, without the leading blanks of its 7-wide field.
  std::string text = FrequencyText(hz);
  text.erase(0, text.find_first_not_of(' '));
  return text;
}

}  // namespace kavel::band
