// The settings file, read and written through toml++.
#include "station/settings_file.h"

#include <fcntl.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <cerrno>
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
  // Means something only once count_ is above 0.
  int64_t first_line_ = 0;
  int count_ = 0;
};

// The parser's own words, which may quote the file: line ends as blanks, any other
// byte a terminal could act on as \xHH.
std::string OneLine(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string line;
  for (const char c : text) {
    // Plain char may be signed: without the cast a byte from 0x80 up would be negative, take the
    // control-character branch by accident and index kHex out of range. UTF-8 text comes out byte
    // by byte, so c3 a9 is shown as \xc3\xa9.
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
  // Cuts at the first '=', or takes the whole line when there is none, then trims: "  port = 9x"
  // gives "port" and "  [audio]" gives "[audio]". SaveRxFrequency relies on that leading bracket
  // to find where the tables begin.
  const size_t eq = line.find('=');
  std::string key = line.substr(0, eq == std::string::npos ? line.size() : eq);
  const size_t start = key.find_first_not_of(" \t");
  if (start == std::string::npos) return "";
  key = key.substr(start);
  // A line holding just "\r" passes the check above; here find_last_not_of gives npos, npos + 1
  // wraps to 0, and the whole key is erased, so it too counts as empty.
  key.erase(key.find_last_not_of(" \t\r") + 1);
  return key;
}

// Splits at '\n' and drops it; a '\r' before it stays in the line. Index i holds line i + 1 of the
// file, which LoadSettings uses to find the line of a parse error.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Ends each line with '\n', the last one too, so a file that lacked its final line end gains one
// when SaveRxFrequency writes it back.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// A file that does not exist is no failure: the result is true with *missing set and *text empty.
// False means that the file is there but could not be opened or read, with the reason in *error.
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
  // From here the stream owns fd and fclose closes it; fd is closed by hand only when fdopen
  // fails.
  std::FILE* f = ::fdopen(fd, "rb");
  if (f == nullptr) {
    *error = QuoteForMessage(path) + ": cannot read: " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text->append(buffer, n);
  // fread returns 0 both at the end of the file and on an error, so ferror has to tell them apart.
  // errno is kept before fclose, which may change it.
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
  // The new file lies in the same directory as the old one, because rename cannot cross file
  // systems. The process id keeps two running programs from writing the same temporary file.
  const std::string temporary = path + ".new" + std::to_string(::getpid());
  std::FILE* f = std::fopen(temporary.c_str(), "w");
  if (f == nullptr) {
    *error = "cannot write " + QuoteForMessage(path) + ": " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // The text must be on the disk before the rename below; otherwise a crash could leave the new
  // name with an empty or partial file. fsync covers only what the stream has handed over, hence
  // fflush first.
  const bool flushed = std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0;
  const int saved = errno;
  const bool closed = std::fclose(f) == 0;
  if (!written || !flushed || !closed) {
    *error =
        "cannot write " + QuoteForMessage(path) + ": " + std::strerror(saved != 0 ? saved : EIO);
    std::remove(temporary.c_str());
    return false;
  }
  // Replaces the old file in one step, so a reader finds either the old text or the new. Up to
  // here a failure leaves the old file as it was.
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
  // Rounding first settles exact halves, which printf alone would take to the even digit: 1500.25
  // becomes 15002.5, then 15003, and is written 1500.3, not 1500.2.
  std::snprintf(text, sizeof text, "%.1f", std::round(hz * 10) / 10);
  return text;
}

int64_t LineOf(const toml::node& node) { return node.source().begin.line; }

// Takes one top-level or table key into *options; false with the reason.
class KeyReader {
 public:
  KeyReader(Options* options, Faults* faults) : o_(options), faults_(faults) {}

  // Each key is judged by itself: a refused value is recorded in the faults, its option keeps what
  // it held, and reading goes on with the next key.
  void Top(const std::string& key, const toml::node& value) {
    const int64_t line = LineOf(value);
    if (key == "callsign") {
      // An empty callsign is passed over without a fault, and one that is too long is cut, not
      // refused.
      if (auto s = Text(key, value); s && !s->empty())
        o_->callsign = s->substr(0, kMaxCallsignLength);
    } else if (key == "location") {
      if (auto s = Text(key, value)) o_->qth = QthForLocation(*s);
    } else if (key == "port") {
      // value<int64_t>() also converts other types where nothing is lost, so is_integer is what
      // refuses port = 2.0. The range is checked in 64 bits, before the cast to int could cut a
      // large number down to a valid one.
      const std::optional<int64_t> port = value.value<int64_t>();
      if (!value.is_integer() || !port || *port < 1 || *port > 4)
        faults_->Add(line, key, "needs a serial port number 1..4");
      else
        o_->port = static_cast<int>(*port);
    } else if (key == "serial_device") {
      if (auto s = Text(key, value)) o_->serial_device = *s;
    } else if (key == "modem") {
      if (auto s = Text(key, value)) {
        if (ValidModemKind(*s))
          o_->modem = *s;
        else
          faults_->Add(line, key,
                       "needs sim, sound, loop, wav:FILE or serial, not " + QuoteForMessage(*s));
      }
    } else if (key == "ptt") {
      if (auto s = Text(key, value)) {
        if (s->empty() || ValidPttOption(*s))
          o_->ptt = *s;
        else
          faults_->Add(line, key, "needs DEVICE:rts or DEVICE:dtr, not " + QuoteForMessage(*s));
      }
    } else if (key == "tx_timeout") {
      const std::optional<int64_t> minutes = value.value<int64_t>();
      if (!value.is_integer() || !minutes || *minutes < 0 || *minutes > 100000)
        faults_->Add(line, key, "needs a number of minutes (0: none)");
      else
        o_->tx_timeout_minutes = static_cast<int>(*minutes);
    } else if (key == "rx_frequency") {
      // Whole numbers are taken as well, so rx_frequency = 1500 reads the same as 1500.0.
      const std::optional<double> hz = value.is_number() ? value.value<double>() : std::nullopt;
      // Written as a negated range so that nan, which TOML can spell, is refused: every comparison
      // with it is false.
      if (!hz || !(*hz >= kMinRxFreq && *hz <= kMaxRxFreq))
        faults_->Add(line, key, "needs a frequency in Hz from 0 to 4000");
      else
        o_->rx_frequency = *hz;
    } else if (key == "audio" || key == "rig") {
      const toml::table* table = value.as_table();
      if (table == nullptr) {
        faults_->Add(line, key, "needs to be a table ([" + key + "])");
        return;
      }
      for (auto&& [name, item] : *table) {
        const std::string inner = std::string(name.str());
        if (key == "audio")
          Audio(key + "." + inner, inner, item);
        else
          Rig(key + "." + inner, inner, item);
      }
      // Runs after the loop because it judges model, port and speed together; checked one by one,
      // a good rig could be refused for a key not yet read.
      if (key == "rig") CheckRig(line);
    } else {
      faults_->Add(line, key, "is no setting");
    }
  }

 private:
  // Gives nullopt, with the fault already recorded, for a value that is not a string, such as
  // callsign = 123. An empty string is a value and is returned; what it means is left to the
  // caller.
  std::optional<std::string> Text(const std::string& key, const toml::node& value) {
    std::optional<std::string> s = value.is_string() ? value.value<std::string>() : std::nullopt;
    if (!s) faults_->Add(LineOf(value), key, "needs a string in quotes");
    return s;
  }

  void Audio(const std::string& key, const std::string& name, const toml::node& value) {
    std::string* target = name == "device" ? &o_->audio_device
                          : name == "in"   ? &o_->audio_in
                          : name == "out"  ? &o_->audio_out
                                           : nullptr;
    if (target == nullptr) {
      faults_->Add(LineOf(value), key, "is no setting (device, in or out)");
      return;
    }
    if (auto s = Text(key, value)) *target = *s;
  }

  void Rig(const std::string& key, const std::string& name, const toml::node& value) {
    const int64_t line = LineOf(value);
    if (name == "model") {
      // A model number may stand without quotes: model = 12 is kept as the text "12", the same as
      // model = "12".
      if (value.is_integer())
        o_->rig = std::to_string(*value.value<int64_t>());
      else if (auto s = Text(key, value))
        o_->rig = *s;
    } else if (name == "port") {
      if (auto s = Text(key, value)) o_->rig_port = *s;
    } else if (name == "speed") {
      const std::optional<int64_t> speed = value.value<int64_t>();
      if (!value.is_integer() || !speed || *speed < 0 || *speed > 10000000)
        faults_->Add(line, key, "needs a speed in bit/s (0: the model's own)");
      else
        o_->rig_speed = static_cast<int>(*speed);
    } else {
      faults_->Add(line, key, "is no setting (model, port or speed)");
    }
  }

  // The rig's keys together make one rig, or none.
  void CheckRig(int64_t line) {
    RigChoice choice;
    std::string why;
    // Only the verdict and its reason are used here; choice is dropped. On a refusal all three rig
    // options are cleared, including any set before loading, so that no half-described rig
    // remains.
    if (RigChoiceFor(*o_, &choice, &why)) return;
    faults_->Add(line, "rig", why);
    o_->rig.clear();
    o_->rig_port.clear();
    o_->rig_speed = 0;
  }

  Options* o_;
  Faults* faults_;
};

}  // namespace

// Tries XDG_CONFIG_HOME, then HOME, and gives an empty path when neither can be used.
std::string SettingsPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // The base directory counts only as an absolute path.
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/kavel/kavel.conf";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.config/kavel/kavel.conf";
  return "";
}

// False does not mean that nothing was loaded: with faults in the file, the settings that could be
// read are already in *options. A missing file returns true and leaves *options alone.
bool LoadSettings(const std::string& path, Options* options, std::string* error) {
  std::string text;
  bool missing = false;
  if (!ReadWhole(path, &text, &missing, error)) return false;
  if (missing) return true;

  Faults faults(path);
  std::vector<std::string> lines = SplitLines(text);
  toml::table table;
  // Each pass parses the whole text again with the lines refused so far blanked, since toml++
  // stops at its first syntax error.
  for (int skipped = 0;; ++skipped) {
    try {
      table = toml::parse(JoinLines(lines), path);
      break;
    } catch (const toml::parse_error& e) {
      const int64_t line = e.source().begin.line;
      const bool known = line >= 1 && static_cast<size_t>(line) <= lines.size();
      faults.Add(line, known ? KeyOnLine(lines[line - 1]) : "", OneLine(e.description()));
      // Gives up when the error has no line in the file, when its line is already blank, so that
      // blanking it again would change nothing, or at the error after 32 skipped lines. The table
      // is then empty and no setting is taken.
      if (!known || lines[line - 1].empty() || skipped == kMaxSkippedLines) {
        table = toml::table{};
        break;
      }
      // Blanked, not erased, so that the lines after it keep their numbers in later faults.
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

// Writes the file afresh from the options: comments and other text in an existing file are not
// kept. SaveRxFrequency is the one that edits in place.
bool SaveSettings(const std::string& path, const Options& o, std::string* error) {
  std::string text =
      "# kavel's settings, read at start before the command line (which wins).\n"
      "# Written by kavel --save-settings; edit as you like.\n"
      "\n"
      "callsign = " +
      Quoted(o.callsign) + "\n" + "location = " + Quoted(LocationInQth(o.qth)) +
      "    # for the beacon text\n" + "modem = " + Quoted(o.modem) +
      "    # sim | sound | loop | wav:FILE | serial\n" + "port = " + std::to_string(o.port) +
      "    # a modem box's serial port 1..4 (/dev/ttyS0..3)\n" +
      "serial_device = " + Quoted(o.serial_device) + "    # in place of port when set\n" +
      "ptt = " + Quoted(o.ptt) + "    # DEVICE:rts or DEVICE:dtr; empty: none\n" +
      "tx_timeout = " + std::to_string(o.tx_timeout_minutes) +
      "    # minutes an over may stay keyed; 0: no limit\n";
  // Has to come before [audio]: after a table's header the key would belong to that table. Without
  // a frequency the line is left out.
  if (o.rx_frequency) {
    text += "rx_frequency = " + FrequencyValue(*o.rx_frequency) + "    # Hz, the last one\n";
  }
  text +=
      "\n[audio]    # names as kavel --list-audio prints them; empty: the default\n"
      "device = " +
      Quoted(o.audio_device) + "    # both ways, unless named below\n" +
      "in = " + Quoted(o.audio_in) + "\n" + "out = " + Quoted(o.audio_out) + "\n" +
      "\n[rig]    # hamlib: a model number (rigctl -l), or \"rigctld[:HOST:PORT]\"\n"
      "model = " +
      Quoted(o.rig) + "\n" + "port = " + Quoted(o.rig_port) + "\n" +
      "speed = " + std::to_string(o.rig_speed) + "    # bit/s; 0: the model's own\n";
  return WriteWhole(path, text, error);
}

bool SaveRxFrequency(const std::string& path, double hz, std::string* error) {
  std::string text;
  bool missing = false;
  // A file that exists but cannot be read ends here, before anything is written over it. A missing
  // one gives no lines, and the new file then holds this setting alone.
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
    // The whole line is replaced, a comment at its end included. A commented-out "# rx_frequency =
    // 1500" gives the key "# rx_frequency" and is left as it is.
    if (key == "rx_frequency") {
      lines[i] = setting;
      return WriteWhole(path, JoinLines(lines), error);
    }
  }
  // Goes in right before the first table's header, or at the end when there is no table. With
  // [audio] at index 9 the setting takes index 9 and the header moves to 10.
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(first_table), setting);
  return WriteWhole(path, JoinLines(lines), error);
}

}  // namespace kavel
