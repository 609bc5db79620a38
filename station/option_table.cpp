// The parts of the option tables' parser and usage that do not depend on a program.
#include "station/option_table.h"

#include "platform/quote.h"

namespace kavel {

OptionArg SplitOption(const std::string& arg) {
  OptionArg option{arg, "", false};
  if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
    option.name = arg.substr(0, eq);
    option.value = arg.substr(eq + 1);
    option.has_value = true;
  }
  return option;
}

bool TakeOptionValue(const OptionArg& option, int argc, const char* const* argv, int* i,
                     std::string* value, std::string* error) {
  if (option.has_value) {
    *value = option.value;
    return true;
  }
  if (*i + 1 >= argc) {
    *error = "option " + QuoteForMessage(option.name) + " needs a value";
    return false;
  }
  *value = argv[++*i];
  return true;
}

WordKind KindOfWord(const std::string& word) {
  if (word == "--") return WordKind::kEndOfOptions;
  // A single-dash word is a (mistyped) option, never a file or a callsign, except a
  // negative number, which the program then refuses for what it is.
  if (word.size() > 1 && word[0] == '-' && !(word[1] >= '0' && word[1] <= '9'))
    return WordKind::kOption;
  return WordKind::kWord;
}

std::string UnknownOptionMessage(const std::string& name) {
  return "unknown option " + QuoteForMessage(name);
}

std::string TakesNoValueMessage(const std::string& name) {
  return "option " + QuoteForMessage(name) + " takes no value";
}

std::string NeedsMessage(const std::string& what, const char* needs, const std::string& value) {
  return (what.empty() ? "" : what + " ") + (needs != nullptr ? needs : "cannot take a value") +
         ", not " + QuoteForMessage(value);
}

std::string UsageEntry(const std::string& left, std::string_view help, size_t width) {
  const std::string indent(2 + width + 1, ' ');
  std::string text = "  " + left;
  if (left.size() > width) {
    text += "\n" + indent;
  } else {
    text += std::string(width - left.size() + 1, ' ');
  }
  for (size_t start = 0;;) {
    const size_t end = help.find('\n', start);
    text += help.substr(start, end == std::string_view::npos ? help.npos : end - start);
    text += "\n";
    if (end == std::string_view::npos) break;
    start = end + 1;
    text += indent;
  }
  return text;
}

}  // namespace kavel
