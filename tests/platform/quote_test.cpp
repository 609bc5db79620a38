// Quoting outside input for messages: one line, no control bytes, bounded.
#include "platform/quote.h"

#include <gtest/gtest.h>

#include <string>

namespace kavel {
namespace {

// Pins QuoteForMessage by comparing whole results: plain words such as a key name or a device path
// come back bare, while empty text, spaces, quotes, backslashes, control bytes and non-ASCII bytes
// bring on quotes, with escapes where needed. The second test fixes the cut at kQuoteLimit.
TEST(QuoteTest, OutsideInputBecomesOneSafeLine) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  const Case kCases[] = {
      {"F11", "F11"},
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"{wait_1.5}", "{wait_1.5}"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"two\nlines\r\tx", "\"two\\nlines\\r\\tx\""},
      {"\x1b[2J\x1b]0;title\x07", "\"\\x1b[2J\\x1b]0;title\\x07\""},
      {std::string("nul\0end", 7), "\"nul\\x00end\""},
      {"J\xc3\xbcrgen\x7f\x9b", "\"J\\xc3\\xbcrgen\\x7f\\x9b\""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(QuoteForMessage(c.text), c.quoted);
  }
}

TEST(QuoteTest, LongInputIsCutAndSaysSo) {
  const std::string quoted = QuoteForMessage(std::string(10'000'000, 'x'));
  EXPECT_EQ(quoted, std::string(kQuoteLimit, 'x') + "...");
  EXPECT_EQ(QuoteForMessage(std::string(kQuoteLimit, 'y')), std::string(kQuoteLimit, 'y'));
  // The quotes and dots come on top of the limit, and the dots stand outside the closing quote.
  EXPECT_EQ(QuoteForMessage(std::string(kQuoteLimit + 1, ' ')),
            "\"" + std::string(kQuoteLimit, ' ') + "\"...");
}

}  // namespace
}  // namespace kavel
