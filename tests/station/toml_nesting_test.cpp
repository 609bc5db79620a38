// The nesting scan: every kind of level counts, strings and comments hide theirs,
// and a text far deeper than the limit is measured only as far as needed.
#include "station/toml_nesting.h"

#include <gtest/gtest.h>

#include <string>

namespace kavel {
namespace {

TEST(TomlNesting, CountsHeadersDottedKeysArraysAndInlineTablesButNotStrings) {
  struct Case {
    const char* text;
    int depth;
    int line;
  };
  const Case kCases[] = {
      {"", 0, 0},
      {"# [[[[ a.b.c.d\n", 0, 0},
      {"a = 1\n", 1, 1},
      {"a = 1\n[t.u.v]\n", 3, 2},
      {"[t.u]\nk.l = 1\n", 4, 2},  // keys sit under their table
      {"[[t]]\n", 2, 1},
      {"a.b = [[1], [2]]\n", 4, 1},
      {"a = {b.c = {d = 1}}\n", 6, 1},
      {"a = [\n  [\n    [1]\n  ]\n]\n", 4, 3},
      {"a = [{b.c = 1}]\n", 5, 1},
      {"\"a.b.c\" = 1\n'd.e.f' = 2\n", 1, 1},
      {"a = \"[[[.]]]\" # [[[\n", 1, 1},
      {"a = \"x\\\"[[[\"\n", 1, 1},  // an escaped quote does not end the string
      {"a = '''[[\n[[[\n'''\nb = 1\n", 1, 1},
      {"a = \"\"\"x\"\"\"\"\nb = [[[1]]]\n", 4, 2},  // four quotes close, one of them text
      {"a = \"open\nb = [[[1]]]\n", 4, 2},  // a basic string ends with its line, as for the parser
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const TomlNesting n = DeepestNesting(c.text, 32);
    EXPECT_EQ(n.depth, c.depth);
    EXPECT_EQ(n.line, c.line);
  }
}

TEST(TomlNesting, AFileOfNothingButLevelsIsStoppedPastTheLimit) {
  std::string header = "callsign = \"K1AB\"\n[a";
  std::string dotted = "x = 1\n\na";
  for (int i = 0; i < 50000; ++i) {
    header += ".a";
    dotted += ".a";
  }
  header += "]\n";
  dotted += " = 1\n";
  const std::string arrays = "a = " + std::string(50000, '[');
  std::string inline_tables = "a = ";
  for (int i = 0; i < 10000; ++i) inline_tables += "{b = ";
  for (const std::string* text :
       std::initializer_list<const std::string*>{&header, &dotted, &arrays, &inline_tables}) {
    const TomlNesting n = DeepestNesting(*text, 32);
    EXPECT_GT(n.depth, 32);
    EXPECT_EQ(n.line, text == &header ? 2 : text == &dotted ? 3 : 1);
  }
}

}  // namespace
}  // namespace kavel
