// Macros: the file's rules and the tags. Tags are checked when the file is read, so a
// typing mistake in a tag is found at start-up, not in the middle of an over.
#include "operating/macros.h"

#include <string_view>

#include "platform/key_codes.h"

namespace kavel::operating {

namespace {

// Reads macros from a text file and turns one macro into the steps that send it. ParseMacros
// gathers names and bodies under their headers and passes each line through CheckLine, so the
// braces and tags of a parsed body are known to be good before Expand walks it. Expand types
// ordinary characters and the values found by ValueOf, and turns action tags into steps or a flag.
// These tables only decide what is accepted; a new tag also needs its branch in ValueOf or Expand,
// which otherwise skips it silently.
constexpr const char* kValueTags[] = {"MYCALL", "CALL", "NAME", "RST", "MYRST",
                                      "QTH",    "MYQTH", "UTC", "DATE", "FREQ"};
constexpr const char* kActionTags[] = {"LOG", "CWID", "RX"};

bool KnownTag(std::string_view tag) {
  for (const char* known : kValueTags) {
    if (tag == known) return true;
  }
  for (const char* known : kActionTags) {
    if (tag == known) return true;
  }
  return false;
}

// The pointer refers into v and lasts no longer than it. Null means the tag is not a value tag,
// which sends Expand on to the action tags; a known but empty value is not null and simply types
// nothing.
const std::string* ValueOf(std::string_view tag, const MacroValues& v) {
  if (tag == "MYCALL") return &v.my_call;
  if (tag == "CALL") return &v.call;
  if (tag == "NAME") return &v.name;
  if (tag == "RST") return &v.rst_sent;
  if (tag == "MYRST") return &v.rst_received;
  if (tag == "QTH") return &v.qth;
  if (tag == "MYQTH") return &v.my_qth;
  if (tag == "UTC") return &v.utc;
  if (tag == "DATE") return &v.date;
  if (tag == "FREQ") return &v.freq;
  return nullptr;
}

// The tag problem in a text line, or empty.
std::string CheckLine(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c < ' ' || c > '~') return "only ASCII text can be sent";
    // A closing brace seen here has no partner, because the loop jumps past the one that ends each
    // valid tag.
    if (c == '}') return "a } without its {";
    if (c != '{') continue;
    const size_t end = line.find('}', i);
    if (end == std::string_view::npos) return "a { without its }";
    const std::string_view tag = line.substr(i + 1, end - i - 1);
    // The tag runs to the nearest closing brace, so "{CALL {NAME}" is reported as the unknown tag
    // "CALL {NAME". The cut to 20 characters keeps the message short.
    if (!KnownTag(tag)) return "unknown tag {" + std::string(tag.substr(0, 20)) + "}";
    i = end;
  }
  return "";
}

// The macro number of a header line "[Shift-F<n>] name", 1..10, or 0 when it is none.
int HeaderNumber(std::string_view line, std::string_view* name) {
  if (line.rfind("[Shift-F", 0) != 0) return 0;
  const size_t close = line.find(']');
  if (close == std::string_view::npos) return 0;
  const std::string_view digits = line.substr(8, close - 8);
  int n = 0;
  // Two digits at most keep n below 100, and refusing a leading zero leaves one spelling for each
  // number: "10" goes 1, then 10, while "01" is no header.
  if (digits.empty() || digits.size() > 2 || digits[0] == '0') return 0;
  for (char d : digits) {
    if (d < '0' || d > '9') return 0;
    n = n * 10 + (d - '0');
  }
  if (n < 1 || n > kMacroCount) return 0;
  std::string_view rest = line.substr(close + 1);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
  *name = rest;
  return n;
}

}  // namespace

MacroSet DefaultMacros() {
  // Position is the key: the first entry belongs to Shift-F1, matching the n - 1 index in
  // ParseMacros.
  return {{
      {"Answer", "{CALL} {CALL} de {MYCALL} {MYCALL} {MYCALL} pse k\n{RX}"},
      {"Report",
       "{CALL} de {MYCALL}\nGood {UTC} UTC {NAME}, and thanks for the call.\n"
       "Your RST is {RST} {RST}. QTH is {MYQTH}.\nHow copy? {CALL} de {MYCALL} k\n{RX}"},
      {"Over", "btu {NAME} {CALL} de {MYCALL} kn\n{RX}"},
      {"Thanks", "{CALL} de {MYCALL}\nThanks for the report, {MYRST} here. Nice to meet you {NAME}.\n"
                 "btu {CALL} de {MYCALL} kn\n{RX}"},
      {"73 & log", "{CALL} de {MYCALL}\nThanks for the QSO {NAME}, 73 and good DX.\n"
                   "{CALL} de {MYCALL} sk\n{LOG}{RX}"},
      {"CQ", "CQ CQ CQ de {MYCALL} {MYCALL} {MYCALL}\nCQ CQ CQ de {MYCALL} {MYCALL} {MYCALL} pse k\n{RX}"},
      {"QRZ?", "QRZ? de {MYCALL} {MYCALL} k\n{RX}"},
      {"Again", "Sorry {NAME}, lost you in QRM. Pse again? {CALL} de {MYCALL} k\n{RX}"},
      {"Station", "Here {MYCALL} in {MYQTH}, on {FREQ} at {UTC} UTC {DATE}.\n"},
      {"ID", "de {MYCALL}{CWID}"},
  }};
}

bool ParseMacros(const std::string& text, MacroSet* set, std::string* error) {
  if (text.size() > kMaxMacroFileBytes) {
    *error = "is larger than " + std::to_string(kMaxMacroFileBytes / 1024) + " KiB";
    return false;
  }
  // Filled aside and copied to *set only at the end, so a failed parse leaves the caller's macros
  // as they were. The copy replaces the whole set; macros the file omits are not kept from the old
  // one.
  MacroSet parsed;
  int current = -1;  // the macro the text lines belong to
  bool seen[kMacroCount] = {};
  size_t line_number = 0;
  auto fail = [&](const std::string& why) {
    *error = "line " + std::to_string(line_number) + ": " + why;
    return false;
  };
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    at = end + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // This comes before any header or body handling, so a macro's text cannot have a line
    // beginning with '#'.
    if (!line.empty() && line.front() == '#') continue;
    std::string_view name;
    if (const int n = HeaderNumber(line, &name); n != 0) {
      if (seen[n - 1]) return fail("Shift-F" + std::to_string(n) + " twice");
      if (name.size() > kMaxMacroNameLength) {
        return fail("a name longer than " + std::to_string(kMaxMacroNameLength) + " characters");
      }
      if (const std::string problem = CheckLine(name); !problem.empty()) return fail(problem);
      seen[n - 1] = true;
      current = n - 1;
      parsed[current].name = std::string(name);
      continue;
    }
    // A mistyped header such as "[Shift-F11]" stops here instead of being sent as text of the
    // macro above it.
    if (!line.empty() && line.front() == '[') return fail("a header is [Shift-F1] .. [Shift-F10]");
    if (current < 0) {
      if (line.find_first_not_of(' ') == std::string_view::npos) continue;
      return fail("text before the first [Shift-F<n>] header");
    }
    if (const std::string problem = CheckLine(line); !problem.empty()) return fail(problem);
    std::string& body = parsed[current].text;
    body += std::string(line) + "\n";
    // The extra byte allows for the line break just added: a one-line text of exactly the limit
    // passes, since that break is trimmed below.
    if (body.size() > kMaxMacroTextBytes + 1) {
      return fail("a macro longer than " + std::to_string(kMaxMacroTextBytes) + " bytes");
    }
  }
  // The line break before the next header (or the end) is not typed, nor are blank
  // lines left there to set the macros apart.
  for (Macro& macro : parsed) {
    while (!macro.text.empty() && macro.text.back() == '\n') macro.text.pop_back();
  }
  *set = parsed;
  return true;
}

Expansion Expand(const Macro& macro, const MacroValues& values) {
  Expansion out;
  auto key = [&](uint8_t c) { out.steps.push_back({MacroStep::Kind::kKey, c}); };
  const std::string& text = macro.text;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      key(kKeyEnter);
      continue;
    }
    // An opening brace with no closing one gives npos, as does any other character, and is typed
    // as it stands.
    const size_t end = c == '{' ? text.find('}', i) : std::string::npos;
    if (end == std::string::npos) {
      key(static_cast<uint8_t>(c));
      continue;
    }
    const std::string_view tag(text.data() + i + 1, end - i - 1);
    i = end;
    if (const std::string* value = ValueOf(tag, values)) {
      // Values are typed character by character and not searched for tags, so a name containing
      // "{RX}" would not switch to receive.
      for (char v : *value) key(static_cast<uint8_t>(v));
    } else if (tag == "LOG") {
      // Logging is a flag for the whole macro, not a step, so where the tag stands in the text
      // makes no difference.
      out.log = true;
    } else if (tag == "CWID") {
      out.steps.push_back({MacroStep::Kind::kExtendedKey, kKeyF6});
    } else if (tag == "RX") {
      out.steps.push_back({MacroStep::Kind::kReceive, 0});
    }
  }
  return out;
}

}  // namespace kavel::operating
