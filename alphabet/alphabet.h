// The varicode alphabet, read once at start-up from "alphabet.dat": one line per
// character code 0..127 of "1" and "0" characters, first character first on the air.
// VaricodeEncode holds each code word with its two separator 0 bits and an end
// marker above them; VaricodeDecode maps a decode index (the code's bits after the
// first, second bit lowest) to the character, 240 where no line gives that index.
// An Alphabet is a plain value: every receiver and transmitter reads the one its
// owner loaded, and the same reader and encoder serve the terminal, the modem's
// simulated stations and the offline tools.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace kavel {

// Which framing text is sent and read in.
enum AlphabetKind : uint8_t { amAscii = 0, amVaricode = 1 };

inline constexpr uint8_t kUnreadableChar = 240;  // the mark of a code that cannot be read

// Calls send(steady) for each symbol of a code word as it goes on the air, the two
// separator 0 bits (reversals) included; a 1 bit is a steady symbol. The end marker
// above the separator is not sent.
template <typename Send>
void SendVaricodeWord(unsigned word, Send&& send) {
  for (unsigned w = word; w >= 2; w >>= 1) send((w & 1) != 0);
}

struct Alphabet {
  std::array<uint16_t, 128> VaricodeEncode{};
  std::array<uint8_t, 512> VaricodeDecode{};

  // Calls send(steady) for each symbol of ch's code word as it goes on the air, the
  // two separator 0 bits (reversals) included; a 1 bit is a steady symbol. Codes
  // above 127 have no word and send nothing.
  template <typename Send>
  void SendVaricode(uint8_t ch, Send&& send) const {
    if (ch >= VaricodeEncode.size()) return;
    SendVaricodeWord(VaricodeEncode[ch], send);
  }
};

// The code word of a line's code characters (at most ten, first on the air first):
// the code's bits from the lowest up, two separator 0 bits, then the end marker.
uint16_t VaricodeWord(std::string_view code);

inline constexpr const char* kAlphabetFileName = "alphabet.dat";

// Where the alphabet is looked for, in order: the current directory, beside the
// program, and where it is installed.
inline std::array<std::string, 3> AlphabetPlaces(const std::string& program_dir) {
  return {kAlphabetFileName, program_dir + "/" + kAlphabetFileName,
          program_dir + "/../share/kavel/" + kAlphabetFileName};
}

// Fills both tables of *alphabet from the named file; false when the file cannot be
// opened, a line cannot be read, or it cannot be closed (*alphabet may then be
// partly filled). *result, when given, receives the I/O result (0 or errno).
// *complaint, when given, names the first thing about the file that is not a plain
// alphabet ("has fewer than 128 lines", "line 6 is not a code of 1s and 0s"), for a
// reader that wants to refuse it; the tables are filled by the same rules either way.
bool LoadAlphabet(FileSystem* files, const std::string& name, Alphabet* alphabet,
                  int* result = nullptr, std::string* complaint = nullptr);

}  // namespace kavel
