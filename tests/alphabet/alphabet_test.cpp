// Alphabet file: line rules, both tables, failures.
#include "alphabet/alphabet.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "tests/fakes/fakes.h"

namespace kavel {
namespace {

// The base fixture supplies the fake file system and a terminal; each load in a test overwrites
// that terminal's tables.
class AlphabetTest : public ::testing::Test, public testing::TerminalFixture {
 protected:
  bool Load(const std::string& content) {
    files.contents["test.dat"] = content;
    return LoadAlphabet("test.dat");
  }
  bool LoadAlphabet(const std::string& name) {
    // Qualified because the member of the same name hides the function under test.
    return kavel::LoadAlphabet(&files, name, &alphabet());
  }
  // The terminal's tables, which the fixture filled from the shipped file.
  Alphabet& alphabet() { return terminal->alphabet(); }
};

std::string Lines(int count, const std::string& line, const std::string& end = "\r\n") {
  std::string s;
  for (int i = 0; i < count; ++i) s += line + end;
  return s;
}

TEST_F(AlphabetTest, ShippedAlphabetIsTheStandardTableAndRoundTrips) {
  // Spot checks from the standard table: e, space, CR, LF, A.
  EXPECT_EQ(alphabet().VaricodeEncode['e'], 4 * 4 + 0b11);  // "11"
  EXPECT_EQ(alphabet().VaricodeEncode[' '], 9);             // "1"
  EXPECT_EQ(alphabet().VaricodeEncode['a'], 77);            // "1011"
  for (int c = 0; c < 128; ++c) {
    SCOPED_TRACE(c);
    const unsigned w = alphabet().VaricodeEncode[c];
    // Finds the end marker, the highest set bit. For 'a', 77 is 1001101 in binary, so top is 6.
    int top = 0;
    while ((w >> (top + 1)) != 0) ++top;
    // Drops the end marker and then bit 0, the code's first bit: 77 - 64 = 13, and 13 >> 1 = 6.
    // Bit 0 can go because it is 1 in every real code.
    const unsigned index = (w & ~(1u << top)) >> 1;
    EXPECT_EQ(alphabet().VaricodeDecode[index], c);
    EXPECT_EQ((w >> (top - 2)) & 3u, 0u) << "two separator bits below the end marker";
  }
  EXPECT_EQ(alphabet().VaricodeDecode[511], kUnreadableChar);  // no code gives index 511
}

TEST_F(AlphabetTest, LineRules) {
  // The expected word holds the line's first character in bit 0, then two 0 bits, then a 1 as end
  // marker. "1011" gives 1101 + 1000000 = 77, and an empty line just the marker, 4. Two blanks
  // after "1011" lengthen the code to six bits, so the marker moves up to 256: 256 + 13 = 269.
  struct Case {
    const char* name;
    std::string file;
    int ch;
    uint16_t word;
  };
  // Fills characters 1 to 127, so that a case's own first line is character 0.
  const std::string rest = Lines(127, "1");
  const Case kCases[] = {
      {"worked example 1011", "1011\r\n" + rest, 0, 77},
      {"one bit", "1\r\n" + rest, 0, 9},
      {"two bits", "11\r\n" + rest, 0, 19},
      {"blanks count as 0 bits", "1011  \r\n" + rest, 0, 269},
      {"empty line", "\r\n" + rest, 0, 4},
      {"CR alone ends a line", Lines(128, "11", "\r"), 127, 19},
      {"only the first ten characters", "111111111111\r\n11\r\n" + Lines(126, "1"), 1, 19},
      {"ten 1 bits", "1111111111\r\n" + rest, 0, (1 << 12) + (1 << 10) - 1},
      {"missing lines read as empty", "11\r\n", 5, 4},
      {"Ctrl-Z ends the data", Lines(50, "1") + "11\x1a" "1\r\n11\r\n", 50, 19},
      {"after Ctrl-Z lines are empty", Lines(50, "1") + "11\x1a" "1\r\n11\r\n", 51, 4},
      {"more than 128 lines", Lines(128, "1") + "11\r\n", 127, 9},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Stops at a failed load, since the tables would then not come from this case's file.
    ASSERT_TRUE(Load(c.file));
    EXPECT_EQ(alphabet().VaricodeEncode[c.ch], c.word);
  }
}

TEST_F(AlphabetTest, LineFeedAloneIsAnOrdinaryCharacter) {
  // No CR anywhere: character 0 takes the first ten characters, LFs as 0 bits.
  ASSERT_TRUE(Load(Lines(128, "1", "\n")));
  EXPECT_EQ(alphabet().VaricodeEncode[0], (1u << 12) + 0b0101010101);  // 1 LF 1 LF ... : 1010101010
  // What follows the tenth character is discarded up to a CR, and there is none, so the other
  // characters read as empty lines.
  EXPECT_EQ(alphabet().VaricodeEncode[1], 4);
  EXPECT_EQ(alphabet().VaricodeEncode[127], 4);
}

TEST_F(AlphabetTest, DecodeTableLaterLineWinsAndEmptyLinesTakeIndexZero) {
  // "1" (word 9) and an empty line (word 4) both come down to index 0, so the last character, 127,
  // takes it from all before it.
  ASSERT_TRUE(Load("1\r\n1\r\n"));  // then 126 missing lines, all empty
  EXPECT_EQ(alphabet().VaricodeDecode[0], 127);
  ASSERT_TRUE(Load("1011\r\n" + Lines(127, "1")));
  // "1011" has index 6 to itself, so the later lines leave character 0 there.
  EXPECT_EQ(alphabet().VaricodeDecode[6], 0);
  EXPECT_EQ(alphabet().VaricodeDecode[0], 127);
}

TEST_F(AlphabetTest, FailuresToOpenReadOrClose) {
  EXPECT_FALSE(LoadAlphabet("missing.dat"));
  files.contents["bad.dat"] = Lines(128, "1");
  files.errors["bad.dat"].read = EIO;
  EXPECT_FALSE(LoadAlphabet("bad.dat"));
  // Clears the read error so that the close error is tested alone.
  files.errors["bad.dat"] = {};
  files.errors["bad.dat"].close = EIO;
  EXPECT_FALSE(LoadAlphabet("bad.dat"));
  // Holds for all the failures above: a file that was opened must not stay open when reading or
  // closing it fails.
  EXPECT_EQ(files.open_files, 0);
}

}  // namespace
}  // namespace kavel
