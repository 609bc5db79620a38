// Options as data. A program's options are one table of rows (flag, the value it takes,
// settings-file key, group, check, help line); the command-line parser, the usage
// lines and the completion list are made from that table here, and the settings file
// reads and writes the same rows (station/settings_file). Each program has its own
// table over its own options struct; the checks and their words are shared
// (station/option_values), so a value is refused in the same words wherever it is typed.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavel {

// How a setting's value is spelt in the settings file (TOML).
enum class SettingKind { kText, kInteger, kNumber, kTextOrInteger };

// Options that are replaced as a whole: naming a group's lead on the command line drops
// the loaded members of the group that it does not name.
enum class OptionGroup { kNone, kModemLine, kAudio, kRig };

template <typename Target>
struct OptionRow {
  // "--rig-speed"; nullptr: a setting of the settings file alone.
  const char* flag = nullptr;
  // The value as the usage names it ("N"); nullptr: a switch, which takes none.
  const char* value = nullptr;
  // The settings file's key, "table.key" inside a table; nullptr: no setting.
  const char* key = nullptr;
  OptionGroup group = OptionGroup::kNone;
  bool leads = false;  // naming it replaces the loaded members of its group
  // What a value must be, as a refusal says it ("needs a speed in bit/s"); nullptr
  // where every value is taken.
  const char* needs = nullptr;
  // Checks the value (empty for a switch) and takes it into *target; false when it is
  // not what `needs` says, *target then as it was.
  bool (*set)(Target*, const std::string& value) = nullptr;
  // The usage's lines for it, '\n' between; nullptr: named on the usage's last line,
  // as --help and --version are.
  const char* help = nullptr;
  bool hidden = false;  // left out of the usage and the completion list
  // The settings file: how the value is spelt, the value as text (nullopt: the line
  // is left out), and the comment written beside it.
  SettingKind kind = SettingKind::kText;
  std::optional<std::string> (*get)(const Target&) = nullptr;
  const char* note = nullptr;
};

// An option as written: "--name" or "--name=value".
struct OptionArg {
  std::string name;
  std::string value;
  bool has_value = false;  // the value came with the name, after "="
};
OptionArg SplitOption(const std::string& arg);

// The option's value: the one after "=", else the next argument (moving *i on to it);
// false with a one-line reason when there is none.
bool TakeOptionValue(const OptionArg& option, int argc, const char* const* argv, int* i,
                     std::string* value, std::string* error);

// What a word of the command line is. An option: "--name", "--name=value", and any
// "-x" ("-h" is --help); "--" ends the options; a word that is no option: "-" (standard
// input to some), a negative number, anything else.
enum class WordKind { kOption, kEndOfOptions, kWord };
WordKind KindOfWord(const std::string& word);

// The refusals every program gives in the same words, on one line, with what was
// typed quoted safely.
std::string UnknownOptionMessage(const std::string& name);
std::string TakesNoValueMessage(const std::string& name);
// "--speed needs a number greater than 0, not 0" or, from the settings file, "needs ...,
// not 0" after the key (what is empty there).
std::string NeedsMessage(const std::string& what, const char* needs, const std::string& value);

// One usage entry: two blanks, the left column padded to width, a blank, the help's
// first line, its further lines under it; a left column wider than width has the help
// start on the next line.
std::string UsageEntry(const std::string& left, std::string_view help, size_t width);

// What a command line held besides the options' values.
struct CommandLineWords {
  std::vector<std::string> positional;  // the words that are no option, in order
  std::vector<std::string> named;       // the flags given, in order

  bool Names(std::string_view flag) const {
    for (const std::string& name : named)
      if (name == flag) return true;
    return false;
  }
};

template <typename Target>
const OptionRow<Target>* FindFlag(std::span<const OptionRow<Target>> rows, std::string_view flag) {
  for (const OptionRow<Target>& row : rows)
    if (row.flag != nullptr && row.flag == flag) return &row;
  return nullptr;
}

// Takes every option of the command line into *target through its row, a value as
// "--flag value" or "--flag=value" alike, and the other words into *words. False
// with a one-line reason at the first word that is refused.
template <typename Target>
bool ParseOptions(std::span<const OptionRow<Target>> rows, int argc, const char* const* argv,
                  Target* target, CommandLineWords* words, std::string* error) {
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    const WordKind kind = options_ended ? WordKind::kWord : KindOfWord(word);
    if (kind == WordKind::kEndOfOptions) {
      options_ended = true;
      continue;
    }
    if (kind == WordKind::kWord) {
      words->positional.push_back(word);
      continue;
    }
    const OptionArg option = SplitOption(word == "-h" ? "--help" : word);
    const OptionRow<Target>* row = FindFlag(rows, option.name);
    if (row == nullptr) {
      *error = UnknownOptionMessage(option.name);
      return false;
    }
    words->named.push_back(option.name);
    std::string value;
    if (row->value == nullptr) {
      if (option.has_value) {
        *error = TakesNoValueMessage(option.name);
        return false;
      }
    } else if (!TakeOptionValue(option, argc, argv, &i, &value, error)) {
      return false;
    }
    if (!row->set(target, value)) {
      *error = NeedsMessage(option.name, row->needs, value);
      return false;
    }
  }
  return true;
}

// The usage's lines for the table's options, in its order; those without help together
// on the last line ("-h, --help, --version").
template <typename Target>
std::string UsageLines(std::span<const OptionRow<Target>> rows, size_t width) {
  std::string text, last;
  for (const OptionRow<Target>& row : rows) {
    if (row.flag == nullptr || row.hidden) continue;
    const std::string flag = row.flag;
    if (row.help == nullptr) {
      last += (last.empty() ? "" : ", ") + (flag == "--help" ? "-h, " + flag : flag);
      continue;
    }
    text += UsageEntry(row.value == nullptr ? flag : flag + " " + row.value, row.help, width);
  }
  if (!last.empty()) text += "  " + last + "\n";
  return text;
}

// One line a flag, "--flag" or "--flag VALUE" with the value as the usage names it:
// what a shell's completion script is made from.
template <typename Target>
std::string CompletionLines(std::span<const OptionRow<Target>> rows) {
  std::string text;
  for (const OptionRow<Target>& row : rows) {
    if (row.flag == nullptr || row.hidden) continue;
    text += row.flag;
    if (row.value != nullptr) text += std::string(" ") + row.value;
    text += "\n";
  }
  return text;
}

}  // namespace kavel
