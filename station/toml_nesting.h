// How deep a TOML text nests, found by one cheap pass before the parser sees it:
// the parser recurses once a level, so a file of a few kilobytes of dots or
// brackets would run it off the stack. Levels are the parts of a table header or a
// dotted key (under the table it sits in) and each array or inline table opened.
// Strings and comments are skipped as the parser skips them, so their dots and
// brackets count for nothing. The text need not be valid TOML.
#pragma once

#include <string_view>

namespace kavel {

struct TomlNesting {
  int depth = 0;  // the deepest level reached; past the limit, where the scan stopped
  int line = 0;   // the first line that reaches it (1-based; 0 for an empty text)
};

// Scans text, stopping as soon as a level deeper than limit is reached.
TomlNesting DeepestNesting(std::string_view text, int limit);

}  // namespace kavel
