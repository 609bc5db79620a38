// Every program lists its flags for a shell's completion script with the hidden
// --complete-options: one flag a line, with the value it takes as the usage names it.
#include <gtest/gtest.h>

#include <string>

#include "tests/tools/child_process.h"

namespace kavel {
namespace {

TEST(CompleteOptionsTest, EveryProgramListsItsOwnFlags) {
  struct Case {
    const char* program;
    const char* own;  // a line only this program's list has
  };
  constexpr Case kCases[] = {
      {"kavel", "--modem KIND\n"},
      {"kavel-modem", "--seed N\n"},
      {"kavel-decode", "--all\n"},
      {"kavel-encode", "--freq HZ\n"},
  };
  const std::string dir = ::testing::TempDir();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.program);
    Child child = Spawn(dir, {std::string(KAVEL_BIN_DIR) + "/" + c.program, "--complete-options"});
    const std::string out = ReadOutput(child, "", 20000);
    EXPECT_EQ(Wait(child, 20000), 0) << out;
    EXPECT_NE(out.find(c.own), std::string::npos) << out;
    EXPECT_EQ(out.rfind("--", 0), 0u) << out;
    EXPECT_NE(out.find("\n--help\n--version\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("--complete-options"), std::string::npos) << out;
    for (size_t at = 0; (at = out.find('\n', at)) != std::string::npos && at + 1 < out.size();)
      EXPECT_EQ(out.compare(++at, 2, "--"), 0) << "a line that is no flag in:\n" << out;
  }
}

}  // namespace
}  // namespace kavel
