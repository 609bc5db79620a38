// Framebuffer drawing.
#include "platform/framebuffer.h"

namespace kavel {

const std::array<uint32_t, 16> kPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

Framebuffer::Framebuffer() = default;

void Framebuffer::SetViewport(int x1, int y1, int, int, bool) {
  origin_x_ = x1;
  origin_y_ = y1;
}

void Framebuffer::SetBkColor(int c) {
  background_ = c & 15;
  ++generation_;
}

void Framebuffer::SetColor(int c) { colour_ = c & 15; }

uint8_t Framebuffer::ShownColourAt(int x, int y) const {
  const uint8_t c = PixelAt(x, y);
  return c == 0 ? static_cast<uint8_t>(background_) : c;
}

void Framebuffer::Plot(int x, int y, int colour) {
  if (x < 0 || y < 0 || x >= kScreenWidth || y >= kScreenHeight) return;
  pixels_[y * kScreenWidth + x] = static_cast<uint8_t>(colour);
  ++generation_;
}

void Framebuffer::OutTextXY(int, int, std::string_view) {}
void Framebuffer::Circle(int, int, int) {}
void Framebuffer::Line(int, int, int, int) {}

void Framebuffer::WriteChar(uint8_t c) {
  if (c == 13) {
    column_ = 1;
  } else if (c == 10) {
    if (row_ < kTextRows) ++row_;
  } else if (c == 8) {
    if (column_ > 1) --column_;
  } else if (c >= 32) {
    if (column_ < kTextColumns) ++column_;
  }
}

void Framebuffer::ScrollUp() { ++generation_; }

}  // namespace kavel
