// The PC glyph sets in code page 437 order: the 8x8 font of the panel text and the
// 8x16 font of the text window. The tables are generated at build time from the
// console font packages (see platform/fonts.cmake); each glyph is one byte a row,
// top row first, bit 7 the leftmost pixel.
#pragma once

#include <array>
#include <cstdint>

namespace kavel {

extern const std::array<std::array<uint8_t, 8>, 256> kFont8x8;
extern const std::array<std::array<uint8_t, 16>, 256> kFont8x16;

}  // namespace kavel
