// The ten macros on Shift-F1..Shift-F10: a name for the panel and a text with tags,
// read from a plain file the operator edits (macros.txt in the settings directory):
//
//   # a comment
//   [Shift-F1] Answer
//   {CALL} {CALL} de {MYCALL} {MYCALL} pse k
//   {RX}
//
// A header line starts a macro; the lines after it, up to the next header, are its
// text, each line break typed as Enter but those at its end. Tags: {MYCALL} {CALL} {NAME}
// {RST} (the report sent) {MYRST} (the report received) {QTH} {MYQTH} {UTC} {DATE}
// {FREQ}, and the actions {LOG} (log the QSO), {CWID} (the Morse identification, as
// F6) and {RX} (back to receive once the text is sent, as F5). A file that breaks a
// rule is refused whole, with one line saying where.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kavel::operating {

inline constexpr int kMacroCount = 10;
inline constexpr size_t kMaxMacroFileBytes = 16 * 1024;
inline constexpr size_t kMaxMacroNameLength = 10;
inline constexpr size_t kMaxMacroTextBytes = 1000;

struct Macro {
  std::string name;
  std::string text;  // tags unexpanded, line breaks as '\n'
};
using MacroSet = std::array<Macro, kMacroCount>;

// The set an operator starts with: a whole QSO from answering a CQ to 73 and the log.
MacroSet DefaultMacros();
// Parses a macro file; false with one line in *error (and *set untouched).
bool ParseMacros(const std::string& text, MacroSet* set, std::string* error);

// What the tags stand for when a macro is sent.
struct MacroValues {
  std::string my_call, call, name, rst_sent, rst_received, qth, my_qth, utc, date, freq;
};

// One thing a macro does, in order: a key as typing gives it, or back to receive.
struct MacroStep {
  enum class Kind { kKey, kExtendedKey, kReceive } kind = Kind::kKey;
  uint8_t code = 0;
};

struct Expansion {
  std::vector<MacroStep> steps;
  bool log = false;  // {LOG} was in it
};
// The macro's text with its tags filled in, as keys.
Expansion Expand(const Macro& macro, const MacroValues& values);

}  // namespace kavel::operating
