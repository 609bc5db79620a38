// Plain pixel memory for the band view: width x height pixels of 0xRRGGBB, row by row
// (the layout Framebuffer::ShownRgb writes), so that a window can blit it beside the
// terminal's screen and a headless run can write it into its screenshot. Drawing is
// cut at the edges, so nothing ever writes outside the array.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavel::band {

class RgbImage {
 public:
  // Throws std::invalid_argument unless both sizes are in 1..4096.
  RgbImage(int width, int height, uint32_t fill = 0);

  int width() const noexcept { return width_; }
  int height() const noexcept { return height_; }
  std::span<const uint32_t> pixels() const noexcept { return pixels_; }
  std::span<uint32_t> pixels() noexcept { return pixels_; }
  std::span<uint32_t> row(int y) noexcept {
    return std::span(pixels_).subspan(static_cast<size_t>(y) * width_, width_);
  }
  std::span<const uint32_t> row(int y) const noexcept {
    return std::span(pixels_).subspan(static_cast<size_t>(y) * width_, width_);
  }
  // 0 for a pixel off the image.
  uint32_t At(int x, int y) const noexcept;

  void Set(int x, int y, uint32_t rgb) noexcept;
  void FillRect(int x, int y, int w, int h, uint32_t rgb) noexcept;
  // Characters in code page 437 from the 8x8 panel font, 8 pixels apart, left to right
  // from (x, y) as the glyph's top-left; only the glyph's set pixels are drawn.
  void Text(int x, int y, std::string_view text, uint32_t rgb) noexcept;
  // Copies src with its top-left at (x, y), cut at this image's edges.
  void Blit(const RgbImage& src, int x, int y) noexcept;

 private:
  int width_;
  int height_;
  std::vector<uint32_t> pixels_;
};

// A frequency as the panel writes it (FrequencyText) without its leading blanks:
// tenths, rounded half away from zero ("1003.2"); "?" for no number.
std::string FrequencyLabel(double hz);

}  // namespace kavel::band
