// The settings file, read and written through toml++.
#include "station/settings_file.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "link/frequency_text.h"
#include "platform/quote.h"
#include "platform/regular_file.h"
#include "platform/replacement_name.h"
#include "station/kavel_options.h"
#include "station/toml_nesting.h"

namespace kavel {

namespace {

// A syntax error hides everything after it from the parser; the line is left out
// and the rest read again, this many times at most.
constexpr int kMaxSkippedLines = 32;

// Far beyond any settings file (a few hundred bytes, two levels deep), far short of
// what would run the parser's recursion off the stack.
constexpr size_t kMaxSettingsBytes = 64 * 1024;
constexpr int kMaxNesting = 32;

// Faults found while loading; the first in the file is told, the others counted.
// (The parsed table is in key order, not the file's.)
class Faults {
 public:
  explicit Faults(const std::string& path) : path_(QuoteForMessage(path)) {}
  void Add(int64_t line, const std::string& key, const std::string& reason) {
    if (count_++ == 0 || line < first_line_) {
      first_line_ = line;
      first_ = path_ + ":" + std::to_string(line) + ": " +
               (key.empty() ? "" : QuoteForMessage(key) + ": ") + reason;
    }
  }
  bool Any() const { return count_ > 0; }
  std::string Line() const {
    if (count_ <= 1) return first_;
    return first_ + " (and " + std::to_string(count_ - 1) + " more)";
  }

 private:
  std::string path_;
  std::string first_;
  int64_t first_line_ = 0;
  int count_ = 0;
};

// The parser's own words, which may quote the file: line ends as blanks, any other
// byte a terminal could act on as \xHH.
std::string OneLine(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string line;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n' || c == '\r') {
      line.push_back(' ');
    } else if (byte < 0x20 || byte >= 0x7f) {
      line += "\\x";
      line.push_back(kHex[byte >> 4]);
      line.push_back(kHex[byte & 15]);
    } else {
      line.push_back(c);
    }
  }
  return line;
}

// The key a line of the file sets, for a line the parser could not read.
std::string KeyOnLine(const std::string& line) {
  const size_t eq = line.find('=');
  std::string key = line.substr(0, eq == std::string::npos ? line.size() : eq);
  const size_t start = key.find_first_not_of(" \t");
  if (start == std::string::npos) return "";
  key = key.substr(start);
  key.erase(key.find_last_not_of(" \t\r") + 1);
  return key;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The whole file through the file system seam, bounded: a settings file is a few
// hundred bytes, and one of megabytes is no settings file.
bool ReadWhole(FileSystem& files, const std::string& path, std::string* text, bool* missing,
               std::string* error) {
  *missing = false;
  text->clear();
  std::unique_ptr<File> file;
  // Regular files only (the seam refuses others): a FIFO would hold start-up in the
  // open, a device such as /dev/zero would be read without end.
  if (const int code = files.Open(path, OpenMode::kRead, &file); code != 0) {
    if (code == ENOENT) {
      *missing = true;
      return true;
    }
    *error = OpenFailureReason(path, code);
    return false;
  }
  for (;;) {
    uint8_t byte = 0;
    bool end = false;
    if (const int code = file->ReadByte(&byte, &end); code != 0) {
      *error = QuoteForMessage(path) + ": cannot read: " + std::strerror(code);
      return false;
    }
    if (end) break;
    if (text->size() == kMaxSettingsBytes) {
      *error = QuoteForMessage(path) + ": larger than " + std::to_string(kMaxSettingsBytes) +
               " bytes, which no settings file is; not read";
      return false;
    }
    text->push_back(static_cast<char>(byte));
  }
  file->Close();
  return true;
}

// Why a text did not parse: where, and the parser's words (or the nesting's).
struct ParseFault {
  int64_t line = 0;
  std::string reason;
  bool too_deep = false;  // nothing of the text is parsed
};

// Parses text as TOML once its nesting is known to be shallow enough for the
// parser's recursion; false with *fault.
bool ParseBounded(const std::string& text, const std::string& path, toml::table* table,
                  ParseFault* fault) {
  if (const TomlNesting nesting = DeepestNesting(text, kMaxNesting); nesting.depth > kMaxNesting) {
    *fault = ParseFault{nesting.line,
                        "nested deeper than " + std::to_string(kMaxNesting) +
                            " levels (tables, dotted keys, arrays, inline tables); not read",
                        true};
    return false;
  }
  try {
    *table = toml::parse(text, path);
    return true;
  } catch (const toml::parse_error& e) {
    *fault = ParseFault{e.source().begin.line, OneLine(e.description()), false};
    return false;
  }
}

// TOML's own spelling of a string, quoted and escaped.
std::string Quoted(const std::string& text) {
  std::ostringstream out;
  out << toml::value<std::string>(text);
  return out.str();
}

// The terminal's own text for the frequency (FrequencyText), without its padding.
std::string FrequencyValue(double hz) {
  const std::string text = FrequencyText(hz);
  return text.substr(text.find_first_not_of(' '));
}

// Where a line begins in text (1-based lines); the text's end past its last line.
size_t LineStart(const std::string& text, int64_t line) {
  size_t at = 0;
  for (int64_t n = 1; n < line; ++n) {
    at = text.find('\n', at);
    if (at == std::string::npos) return text.size();
    ++at;
  }
  return at;
}

// The byte a parser's position names: its columns count characters (UTF-8 code
// points), not bytes. npos when the text has no such place.
size_t ByteOffset(const std::string& text, const toml::source_position& position) {
  if (position.line < 1 || position.column < 1) return std::string::npos;
  size_t at = LineStart(text, position.line);
  for (auto column = position.column; column > 1; --column) {
    if (at >= text.size() || text[at] == '\n') return std::string::npos;
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return at;
}

int64_t LineOf(const toml::node& node) { return node.source().begin.line; }

const OptionRow<Options>* RowForKey(std::string_view key) {
  for (const OptionRow<Options>& row : KavelOptionTable())
    if (row.key != nullptr && row.key == key) return &row;
  return nullptr;
}

bool IsSettingsTable(std::string_view name) {
  for (const SettingsTable& table : KavelSettingsTables())
    if (name == table.name) return true;
  return false;
}

// The keys of a settings table, for a key it does not have: "device, in or out".
std::string KeysOfTable(const std::string& table) {
  const std::string prefix = table + ".";
  std::vector<std::string> keys;
  for (const OptionRow<Options>& row : KavelOptionTable()) {
    if (row.key != nullptr && std::string_view(row.key).starts_with(prefix))
      keys.push_back(row.key + prefix.size());
  }
  std::string text;
  for (size_t i = 0; i < keys.size(); ++i)
    text += (i == 0 ? "" : i + 1 == keys.size() ? " or " : ", ") + keys[i];
  return text;
}

// A TOML value as the text the row's check reads, as it would be typed on the command
// line; false when it is not of the row's kind.
bool ValueText(const toml::node& value, SettingKind kind, std::string* text) {
  if (value.is_string() && (kind == SettingKind::kText || kind == SettingKind::kTextOrInteger)) {
    *text = *value.value<std::string>();
    return true;
  }
  if (value.is_integer() && kind != SettingKind::kText) {
    *text = std::to_string(*value.value<int64_t>());
    return true;
  }
  if (value.is_floating_point() && kind == SettingKind::kNumber) {
    // The shortest text that reads back as the same double.
    char number[32];
    const double hz = *value.value<double>();
    const auto [end, ec] = std::to_chars(number, number + sizeof number, hz);
    *text = ec == std::errc() ? std::string(number, end) : "nan";
    return true;
  }
  return false;
}

// Takes the file's keys into *options through the option table's rows.
class KeyReader {
 public:
  KeyReader(Options* options, Faults* faults) : o_(options), faults_(faults) {}

  void Top(const std::string& key, const toml::node& value) {
    const int64_t line = LineOf(value);
    // A quoted "audio.in" is a key of its own, not the table's.
    if (key.find('.') != std::string::npos) {
      faults_->Add(line, key, "is no setting");
      return;
    }
    if (!IsSettingsTable(key)) {
      Setting(key, value, "is no setting");
      return;
    }
    const toml::table* table = value.as_table();
    if (table == nullptr) {
      faults_->Add(line, key, "needs to be a table ([" + key + "])");
      return;
    }
    const std::string unknown = "is no setting (" + KeysOfTable(key) + ")";
    for (auto&& [name, item] : *table) Setting(key + "." + std::string(name.str()), item, unknown);
    if (key == "rig") CheckRig(line);
  }

 private:
  void Setting(const std::string& key, const toml::node& value, const std::string& unknown) {
    const OptionRow<Options>* row = RowForKey(key);
    if (row == nullptr) {
      faults_->Add(LineOf(value), key, unknown);
      return;
    }
    std::string text;
    if (!ValueText(value, row->kind, &text)) {
      faults_->Add(LineOf(value), key,
                   row->kind == SettingKind::kInteger || row->kind == SettingKind::kNumber
                       ? row->needs
                       : "needs a string in quotes");
      return;
    }
    if (!row->set(o_, text)) faults_->Add(LineOf(value), key, NeedsMessage("", row->needs, text));
  }

  // The rig's keys together make one rig, or none.
  void CheckRig(int64_t line) {
    RigChoice choice;
    std::string why;
    if (RigChoiceFor(*o_, &choice, &why)) return;
    faults_->Add(line, "rig", why);
    o_->rig.clear();
    o_->rig_port.clear();
    o_->rig_speed = 0;
  }

  Options* o_;
  Faults* faults_;
};

// A setting's line as SaveSettings writes it; empty when the setting is left out.
std::string SettingLine(const OptionRow<Options>& row, std::string_view key, const Options& o) {
  const std::optional<std::string> value = row.get(o);
  if (!value) return "";
  const bool quoted = row.kind == SettingKind::kText || row.kind == SettingKind::kTextOrInteger;
  return std::string(key) + " = " + (quoted ? Quoted(*value) : *value) +
         (row.note != nullptr ? std::string("    # ") + row.note : "") + "\n";
}

}  // namespace

std::string SettingsPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // The base directory counts only as an absolute path.
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/kavel/kavel.conf";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.config/kavel/kavel.conf";
  return "";
}

void RemoveLeftoverWrites(FileSystem& files, const Processes& processes,
                          const std::string& path) {
  std::string target;
  if (files.ResolveLinks(path, &target) != 0) return;
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  std::vector<DirectoryEntry> entries;
  if (files.ListDirectory(dir, &entries) != 0) return;
  for (const DirectoryEntry& entry : entries) {
    long writer = 0;
    // Only what this user's own write left: a symbolic link, someone else's file or
    // the file of a writer still at work stays.
    if (!ReplacementWriter(name, entry.name, &writer) || !entry.regular_file || !entry.mine ||
        processes.Running(writer))
      continue;
    files.RemoveFile(dir + "/" + entry.name);
  }
}

bool LoadSettings(FileSystem& files, const std::string& path, Options* options,
                  std::string* error) {
  std::string text;
  bool missing = false;
  if (!ReadWhole(files, path, &text, &missing, error)) return false;
  if (missing) return true;

  Faults faults(path);
  std::vector<std::string> lines = SplitLines(text);
  toml::table table;
  for (int skipped = 0;; ++skipped) {
    ParseFault fault;
    // Each try is bounded anew: a line left out can end a string that hid what follows.
    if (ParseBounded(JoinLines(lines), path, &table, &fault)) break;
    const int64_t line = fault.line;
    const bool known = line >= 1 && static_cast<size_t>(line) <= lines.size();
    faults.Add(line, known && !fault.too_deep ? KeyOnLine(lines[line - 1]) : "", fault.reason);
    if (fault.too_deep || !known || lines[line - 1].empty() || skipped == kMaxSkippedLines) {
      table = toml::table{};
      break;
    }
    lines[line - 1].clear();
  }

  KeyReader reader(options, &faults);
  for (auto&& [key, value] : table) reader.Top(std::string(key.str()), value);
  if (faults.Any()) {
    *error = faults.Line();
    return false;
  }
  return true;
}

bool SaveSettings(FileSystem& files, const std::string& path, const Options& o,
                  std::string* error) {
  std::string text =
      "# kavel's settings, read at start before the command line (which wins).\n"
      "# Written by kavel --save-settings; edit as you like.\n"
      "\n";
  // The top-level keys first: in TOML whatever follows a table's header is in the table.
  for (const OptionRow<Options>& row : KavelOptionTable()) {
    if (row.key != nullptr && std::string_view(row.key).find('.') == std::string_view::npos)
      text += SettingLine(row, row.key, o);
  }
  for (const SettingsTable& table : KavelSettingsTables()) {
    text += std::string("\n[") + table.name + "]    # " + table.note + "\n";
    const std::string prefix = std::string(table.name) + ".";
    for (const OptionRow<Options>& row : KavelOptionTable()) {
      if (row.key != nullptr && std::string_view(row.key).starts_with(prefix))
        text += SettingLine(row, row.key + prefix.size(), o);
    }
  }
  return files.ReplaceFile(path, text, error) == 0;
}

bool SaveRxFrequency(FileSystem& files, const std::string& path, double hz,
                     std::string* error) {
  const auto refuse = [&](const std::string& why) {
    *error = QuoteForMessage(path) + ": the receive frequency is not saved: " + why;
    return false;
  };
  if (!std::isfinite(hz)) return refuse("no frequency");
  const std::string value = FrequencyValue(hz);
  std::string text;
  bool missing = false;
  if (!ReadWhole(files, path, &text, &missing, error)) return false;
  if (missing) return files.ReplaceFile(path, "rx_frequency = " + value + "\n", error) == 0;

  toml::table old;
  ParseFault fault;
  if (!ParseBounded(text, path, &old, &fault))
    return refuse("line " + std::to_string(fault.line) + ": " + fault.reason);
  std::string edited;
  if (const toml::node* node = old.get("rx_frequency")) {
    // The value alone is rewritten, where the parser found it: however its key is
    // spelled, and whatever strings or comments are around it.
    if (!node->is_number()) return refuse("rx_frequency there is no number");
    const size_t begin = ByteOffset(text, node->source().begin);
    const size_t end = ByteOffset(text, node->source().end);
    if (begin == std::string::npos || end == std::string::npos || end < begin)
      return refuse("the value of rx_frequency cannot be found in it");
    edited = text.substr(0, begin) + value + text.substr(end);
  } else {
    // A new line among the top-level keys: before the first table header, else last.
    size_t at = text.size();
    for (auto&& [key, node] : old) {
      const bool header = (node.is_table() && !node.as_table()->is_inline()) ||
                          node.is_array_of_tables();
      if (header) at = std::min(at, LineStart(text, node.source().begin.line));
    }
    const std::string line = "rx_frequency = " + value + "\n";
    edited = at == text.size() && !text.empty() && text.back() != '\n'
                 ? text + "\n" + line
                 : text.substr(0, at) + line + text.substr(at);
  }
  // The edit must have done that and nothing more, or the file stays as it is.
  toml::table now;
  if (!ParseBounded(edited, path, &now, &fault) ||
      now["rx_frequency"].value<double>() != std::strtod(value.c_str(), nullptr))
    return refuse("it cannot be edited safely");
  old.erase("rx_frequency");
  now.erase("rx_frequency");
  if (old != now) return refuse("it cannot be edited safely");
  return files.ReplaceFile(path, edited, error) == 0;
}

}  // namespace kavel
