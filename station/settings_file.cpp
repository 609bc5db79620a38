// The settings file, read and written through toml++.
#include "station/settings_file.h"

#include <fcntl.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <vector>

#include "link/frequency_text.h"
#include "platform/quote.h"
#include "platform/regular_file.h"
#include "station/kavel_options.h"

namespace kavel {

namespace {

// A syntax error hides everything after it from the parser; the line is left out
// and the rest read again, this many times at most.
constexpr int kMaxSkippedLines = 32;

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

bool ReadWhole(const std::string& path, std::string* text, bool* missing, std::string* error) {
  *missing = false;
  text->clear();
  // Regular files only: a FIFO would hold start-up in the open, a device such as
  // /dev/zero would be read without end.
  int fd = -1;
  if (const int code = OpenRegularFile(path, O_RDONLY, &fd); code != 0) {
    if (code == ENOENT) {
      *missing = true;
      return true;
    }
    *error = OpenFailureReason(path, code);
    return false;
  }
  std::FILE* f = ::fdopen(fd, "rb");
  if (f == nullptr) {
    *error = QuoteForMessage(path) + ": cannot read: " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text->append(buffer, n);
  const bool failed = std::ferror(f) != 0;
  const int saved = errno;
  std::fclose(f);
  if (failed) {
    *error = QuoteForMessage(path) + ": cannot read: " + std::strerror(saved);
    return false;
  }
  return true;
}

// Writes text as path at once: a new file renamed over the old one.
bool WriteWhole(const std::string& path, const std::string& text, std::string* error) {
  std::error_code ec;
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  if (ec) {
    *error = "cannot make " + QuoteForMessage(parent.string()) + ": " + ec.message();
    return false;
  }
  const std::string temporary = path + ".new" + std::to_string(::getpid());
  std::FILE* f = std::fopen(temporary.c_str(), "w");
  if (f == nullptr) {
    *error = "cannot write " + QuoteForMessage(path) + ": " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  const bool flushed = std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0;
  const int saved = errno;
  const bool closed = std::fclose(f) == 0;
  if (!written || !flushed || !closed) {
    *error =
        "cannot write " + QuoteForMessage(path) + ": " + std::strerror(saved != 0 ? saved : EIO);
    std::remove(temporary.c_str());
    return false;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    *error = "cannot write " + QuoteForMessage(path) + ": " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

// TOML's own spelling of a string, quoted and escaped.
std::string Quoted(const std::string& text) {
  std::ostringstream out;
  out << toml::value<std::string>(text);
  return out.str();
}

// To a tenth of a hertz, halves away from zero, as the terminal shows it.
std::string FrequencyValue(double hz) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", std::round(hz * 10) / 10);
  return text;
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

bool LoadSettings(const std::string& path, Options* options, std::string* error) {
  std::string text;
  bool missing = false;
  if (!ReadWhole(path, &text, &missing, error)) return false;
  if (missing) return true;

  Faults faults(path);
  std::vector<std::string> lines = SplitLines(text);
  toml::table table;
  for (int skipped = 0;; ++skipped) {
    try {
      table = toml::parse(JoinLines(lines), path);
      break;
    } catch (const toml::parse_error& e) {
      const int64_t line = e.source().begin.line;
      const bool known = line >= 1 && static_cast<size_t>(line) <= lines.size();
      faults.Add(line, known ? KeyOnLine(lines[line - 1]) : "", OneLine(e.description()));
      if (!known || lines[line - 1].empty() || skipped == kMaxSkippedLines) {
        table = toml::table{};
        break;
      }
      lines[line - 1].clear();
    }
  }

  KeyReader reader(options, &faults);
  for (auto&& [key, value] : table) reader.Top(std::string(key.str()), value);
  if (faults.Any()) {
    *error = faults.Line();
    return false;
  }
  return true;
}

bool SaveSettings(const std::string& path, const Options& o, std::string* error) {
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
  return WriteWhole(path, text, error);
}

bool SaveRxFrequency(const std::string& path, double hz, std::string* error) {
  std::string text;
  bool missing = false;
  if (!ReadWhole(path, &text, &missing, error)) return false;
  std::vector<std::string> lines = SplitLines(text);
  const std::string setting = "rx_frequency = " + FrequencyValue(hz);
  // Top-level keys come before the first table; the setting stays among them.
  size_t first_table = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string key = KeyOnLine(lines[i]);
    if (!key.empty() && key[0] == '[') {
      first_table = i;
      break;
    }
    if (key == "rx_frequency") {
      lines[i] = setting;
      return WriteWhole(path, JoinLines(lines), error);
    }
  }
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(first_table), setting);
  return WriteWhole(path, JoinLines(lines), error);
}

}  // namespace kavel
