// Framebuffer drawing: the PC graphics library's panel operations and the video
// BIOS's teletype text window, on one array of palette indexes. Glyphs come from the
// generated CP437 tables. Circles and lines are the classic integer algorithms, so
// the same call always touches the same pixels and drawing it again in the
// background colour removes it exactly.
#include "platform/framebuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/fonts.h"
#include "platform/panel_text.h"

namespace kavel {

// Indexed by the 4-bit colours that SetColor and SetBkColor mask to. ConvertRows overrides entry 0
// with the background's colour.
const std::array<uint32_t, 16> kPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

Framebuffer::Framebuffer() = default;

// The first corner given becomes the origin of later drawing, even when it is not the top left
// one. The clip rectangle sorts the corners, and both its edges are inside.
void Framebuffer::SetViewport(int x1, int y1, int x2, int y2, bool clip) {
  origin_x_ = x1;
  origin_y_ = y1;
  clip_ = clip;
  clip_x1_ = std::min(x1, x2);
  clip_y1_ = std::min(y1, y2);
  clip_x2_ = std::max(x1, x2);
  clip_y2_ = std::max(y1, y2);
}

void Framebuffer::SetBkColor(int c) {
  // Setting the same colour again must not advance the generation, or a presenter would resend the
  // whole screen for nothing.
  if (background_ == (c & 15)) return;
  background_ = c & 15;
  row_generation_.fill(++generation_);  // every pixel of colour 0 now shows another colour
}

void Framebuffer::SetColor(int c) { colour_ = c & 15; }

uint8_t Framebuffer::ShownColourAt(int x, int y) const {
  const uint8_t c = PixelAt(x, y);
  return c == 0 ? static_cast<uint8_t>(background_) : c;
}

void Framebuffer::ShownRgb(uint32_t* out) const { ConvertRows(0, kScreenHeight, out); }

void Framebuffer::ShownRgbChangedSince(uint64_t generation, uint32_t* out,
                                       std::vector<RowRun>* runs) const {
  runs->clear();
  for (int y = 0; y < kScreenHeight;) {
    // A row stamped with exactly this generation was already in that frame, so only later stamps
    // count. With rows 3, 4 and 9 changed, the runs are {3, 5} and {9, 10}.
    if (row_generation_[y] <= generation) {
      ++y;
      continue;
    }
    int end = y + 1;
    while (end < kScreenHeight && row_generation_[end] > generation) ++end;
    ConvertRows(y, end, out);
    runs->push_back({y, end});
    y = end;
  }
}

void Framebuffer::ConvertRows(int first, int end, uint32_t* out) const {
  std::array<uint32_t, 16> shown = kPalette;
  shown[0] = kPalette[background_];
  const size_t from = static_cast<size_t>(first) * kScreenWidth;
  const size_t to = static_cast<size_t>(end) * kScreenWidth;
  for (size_t i = from; i < to; ++i) out[i] = shown[pixels_[i]];
}

void Framebuffer::Plot(long x, long y, int colour) {
  if (x < 0 || y < 0 || x >= kScreenWidth || y >= kScreenHeight) return;
  // The viewport may reach past the screen, so this test comes on top of the screen's edges and
  // does not replace them.
  if (clip_ && (x < clip_x1_ || x > clip_x2_ || y < clip_y1_ || y > clip_y2_)) return;
  uint8_t& pixel = pixels_[y * kScreenWidth + x];
  // An unchanged pixel leaves its row's stamp alone, so redrawing the same picture sends nothing.
  if (pixel == colour) return;
  pixel = static_cast<uint8_t>(colour);
  row_generation_[y] = ++generation_;
}

void Framebuffer::OutTextXY(int x, int y, std::string_view s) {
  long left = static_cast<long>(origin_x_) + x;
  const long top = static_cast<long>(origin_y_) + y;
  // Text wholly above or below the screen is dropped here; text partly on it is cut pixel by pixel
  // in Plot.
  if (top >= kScreenHeight || top + 8 <= 0) return;
  DrawPanelText(left, top, kScreenWidth, s, [this](long px, long py) { Plot(px, py, colour_); });
}

void Framebuffer::Circle(int x, int y, int r) {
  if (r < 0 || r > kScreenWidth + kScreenHeight) return;
  const long cx = static_cast<long>(origin_x_) + x;
  const long cy = static_cast<long>(origin_y_) + y;
  // Midpoint circle: one octant computed, mirrored into the other seven.
  int dx = r;
  int dy = 0;
  int err = 1 - r;
  while (dx >= dy) {
    Plot(cx + dx, cy + dy, colour_);
    Plot(cx - dx, cy + dy, colour_);
    Plot(cx + dx, cy - dy, colour_);
    Plot(cx - dx, cy - dy, colour_);
    Plot(cx + dy, cy + dx, colour_);
    Plot(cx - dy, cy + dx, colour_);
    Plot(cx + dy, cy - dx, colour_);
    Plot(cx - dy, cy - dx, colour_);
    ++dy;
    // The sign of err tells whether dx can stay for the next row. For r = 3, err runs -2, 1, 2 and
    // the octant's points are (3,0), (3,1), (2,2).
    if (err < 0) {
      err += 2 * dy + 1;
    } else {
      --dx;
      err += 2 * (dy - dx) + 1;
    }
  }
}

void Framebuffer::Line(int x1, int y1, int x2, int y2) {
  long x = static_cast<long>(origin_x_) + x1;
  long y = static_cast<long>(origin_y_) + y1;
  const long xe = static_cast<long>(origin_x_) + x2;
  const long ye = static_cast<long>(origin_y_) + y2;
  const long dx = std::labs(xe - x);
  const long dy = -std::labs(ye - y);
  const long sx = x < xe ? 1 : -1;
  const long sy = y < ye ? 1 : -1;
  long err = dx + dy;
  for (;;) {
    Plot(x, y, colour_);
    if (x == xe && y == ye) break;
    // Both tests use this one value, so a step may move in x and y together. From (0,0) to (3,1)
    // the pixels are (0,0), (1,0), (2,1), (3,1).
    const long e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

// Writes to the pixels directly, ignoring viewport and drawing colour. The cursor's limits alone
// keep the cell inside the array. Other control codes do nothing.
void Framebuffer::WriteChar(uint8_t c) {
  if (c == 13) {
    column_ = 1;
  } else if (c == 10) {
    // On the last row a line feed stays put; scrolling is left to the caller through ScrollUp.
    if (row_ < kTextRows) ++row_;
  } else if (c == 8) {
    if (column_ > 1) --column_;
  } else if (c >= 32) {
    const auto& glyph = kFont8x16[c];
    const int left = (column_ - 1) * kCellWidth;
    const int top = (row_ - 1) * kCellHeight;
    for (int r = 0; r < kCellHeight; ++r) {
      uint8_t* row = &pixels_[(top + r) * kScreenWidth + left];
      for (int b = 0; b < kCellWidth; ++b) {
        // Unlit pixels are stored as 0, which erases the cell's old glyph and lets it follow the
        // background colour.
        const uint8_t want = (glyph[r] & (0x80 >> b)) ? kTextColour : 0;
        if (row[b] != want) {
          row[b] = want;
          row_generation_[top + r] = ++generation_;
        }
      }
    }
    // At column 80 the cursor stays, so the next character overwrites the last cell.
    if (column_ < kTextColumns) ++column_;
  }
}

// Moves only screen rows 0 to 399 (25 x 16), panel drawing there included; rows 400 to 479 and the
// cursor stay.
void Framebuffer::ScrollUp() {
  constexpr int kWindowBottom = kTextRows * kCellHeight;  // first row below the window
  std::memmove(&pixels_[0], &pixels_[kCellHeight * kScreenWidth],
               static_cast<size_t>(kWindowBottom - kCellHeight) * kScreenWidth);
  std::memset(&pixels_[(kWindowBottom - kCellHeight) * kScreenWidth], 0,
              static_cast<size_t>(kCellHeight) * kScreenWidth);
  std::fill_n(row_generation_.begin(), kWindowBottom, ++generation_);
}

// Clamping keeps the cursor within the range WriteChar's indexing relies on.
void Framebuffer::MoveCursor(int row, int column) {
  row_ = std::clamp(row, 1, kTextRows);
  column_ = std::clamp(column, 1, kTextColumns);
}

}  // namespace kavel
