// Text in the 8x8 panel font, the one renderer behind the screen's OutTextXY and the
// band view's pictures: characters in code page 437, 8 pixels apart, left to right
// from (left, top) as the first glyph's top-left. Only the glyph's set pixels are
// handed to plot(x, y); the caller's plot cuts at its own edges and clip.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/fonts.h"

namespace kavel {

// Stops at the first character that starts at or right of right_edge, and skips
// the glyphs wholly left of 0.
template <typename Plot>
void DrawPanelText(long left, long top, long right_edge, std::string_view text, Plot&& plot) {
  for (char ch : text) {
    if (left >= right_edge) break;
    if (left + 8 > 0) {
      const auto& glyph = kFont8x8[static_cast<uint8_t>(ch)];
      for (int r = 0; r < 8; ++r) {
        for (int b = 0; b < 8; ++b) {
          if (glyph[r] & (0x80 >> b)) plot(left + b, top + r);
        }
      }
    }
    left += 8;
  }
}

}  // namespace kavel
