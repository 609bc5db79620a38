// Scripted keyboard: key names, line ends, braces, pauses.
#include "platform/scripted_keyboard.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavel {
namespace {

std::vector<uint8_t> Codes(ScriptedKeyboard& k) {
  std::vector<uint8_t> codes;
  while (k.KeyPressed()) codes.push_back(k.ReadKey());
  return codes;
}

TEST(ScriptedKeyboardTest, KeysAsPcCodes) {
  struct Case {
    const char* script;
    std::vector<uint8_t> codes;
  };
  const Case kCases[] = {
      {"ab", {'a', 'b'}},
      {"a\nb\r\nc\r", {'a', 13, 'b', 13, 'c', 13}},
      {"{F1}{F10}{Alt-F1}{Alt-F2}", {0, 59, 0, 68, 0, 104, 0, 105}},
      {"{Left}{Right}{Up}{Down}", {0, 75, 0, 77, 0, 72, 0, 80}},
      {"{Enter}{Esc}{Backspace}", {13, 27, 8}},
      {"{{x}", {'{', 'x', '}'}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.script);
    ScriptedKeyboard k([] { return 0.0; });
    std::string error;
    ASSERT_TRUE(k.Load(c.script, &error)) << error;
    EXPECT_EQ(Codes(k), c.codes);
    EXPECT_TRUE(k.Finished());
  }
}

TEST(ScriptedKeyboardTest, TextRunsGoThroughTheTextCodes) {
  ScriptedKeyboard k([] { return 0.0; });
  std::string error;
  ASSERT_TRUE(k.Load("J\xc3\xbcrgen", &error));
  EXPECT_EQ(Codes(k), (std::vector<uint8_t>{'J', 0xc3, 0xbc, 'r', 'g', 'e', 'n'}))
      << "bytes as they stand";
  // A stand-in for the code page: each run of text arrives whole, between keys.
  std::vector<std::string> runs;
  k.SetTextCodes([&](std::string_view text, std::vector<uint8_t>* codes) {
    runs.emplace_back(text);
    if (text == "J\xc3\xbcrgen") *codes = {'J', 129, 'r', 'g', 'e', 'n'};
  });
  ASSERT_TRUE(k.Load("J\xc3\xbcrgen{F1}\nab", &error));
  EXPECT_EQ(Codes(k), (std::vector<uint8_t>{'J', 129, 'r', 'g', 'e', 'n', 0, 59, 13}));
  EXPECT_EQ(runs, (std::vector<std::string>{"J\xc3\xbcrgen", "ab"}));
}

TEST(ScriptedKeyboardTest, BadScriptsAreRefused) {
  for (const char* script : {"{F11}", "{wait}", "{wait x}", "{wait -1}", "abc{F1"}) {
    SCOPED_TRACE(script);
    ScriptedKeyboard k([] { return 0.0; });
    std::string error;
    EXPECT_FALSE(k.Load(script, &error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(ScriptedKeyboardTest, WaitHoldsTheNextKeyUntilItsTime) {
  double now = 10.0;
  ScriptedKeyboard k([&] { return now; });
  std::string error;
  ASSERT_TRUE(k.Load("a{wait 1.5}b", &error));
  EXPECT_EQ(k.ReadKey(), 'a');
  EXPECT_FALSE(k.KeyPressed());
  now = 11.4;
  EXPECT_FALSE(k.KeyPressed());
  now = 11.5;
  ASSERT_TRUE(k.KeyPressed());
  EXPECT_EQ(k.ReadKey(), 'b');
  EXPECT_FALSE(k.KeyPressed()) << "idle after the last key";
}

}  // namespace
}  // namespace kavel
