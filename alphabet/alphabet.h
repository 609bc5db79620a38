// The varicode alphabet, read once at start-up from "alphabet.dat": one line per
// character code 0..127 of "1" and "0" characters, first character first on the air.
// VaricodeEncode holds each code word with its two separator 0 bits and an end
// marker above them; VaricodeDecode maps a decode index (the code's bits after the
// first, second bit lowest) to the character, 240 where no line gives that index.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavel {

inline constexpr uint8_t kUnreadableChar = 240;  // the mark of a code that cannot be read

extern std::array<uint16_t, 128> VaricodeEncode;
extern std::array<uint8_t, 512> VaricodeDecode;

// The code word of a line's code characters (at most ten, first on the air first):
// the code's bits from the lowest up, two separator 0 bits, then the end marker.
uint16_t VaricodeWord(std::string_view code);

// Fills both tables from the named file through the platform's files; false when the
// file cannot be opened, a line cannot be read, or it cannot be closed.
bool LoadAlphabet(const std::string& name);

}  // namespace kavel
