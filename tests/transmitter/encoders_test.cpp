// The two encoders, the line-end rules with the automatic line break, and the echo line.
#include <gtest/gtest.h>

#include "terminal/terminal.h"
#include "tests/fakes/fakes.h"
#include "tests/transmitter/tx_helpers.h"
#include "transmitter/transmitter.h"

namespace kavel::testing {
namespace {

// Checks how characters become symbols, where the transmitter breaks lines, and what the echo line
// shows. Text goes in through the full typing path, or straight to the encoder or the echo when
// only that step matters. The symbols are then drained from the queue and compared with literal
// patterns or with the encoding of the text that should have gone out. Encoding the expected text
// uses the same queue, so the sent symbols are drained first.
class EncodersTest : public ::testing::Test, public TerminalFixture {
 protected:
  EncodersTest() { UseAlphabet(*terminal, amVaricode); }
  Transmitter& tx() { return terminal->transmitter(); }
  std::string DrainedLetters() { return testing::DrainedLetters(*terminal); }
  std::string Encoded(const std::string& text) { return testing::Encoded(*terminal, text); }
  void Transmit(const std::string& text) {
    for (char c : text) tx().TransmitChar(static_cast<uint8_t>(c));
  }
};

TEST_F(EncodersTest, AsciiFramingSendsStartBitSevenDataBitsAndStopBit) {
  struct Case {
    uint8_t ch;
    const char* symbols;
  };
  // A 1 bit goes out as R and a 0 bit as S, with S as start bit and R as stop bit. 'A' is 1000001,
  // which gives S, then RSSSSSR, then R.
  constexpr Case kCases[] = {
      {'A', "SRSSSSSRR"},
      {'A' | 0x80, "SRSSSSSRR"},  // bit 7 never travels
      {0, "SSSSSSSSR"},
      {0x7F, "SRRRRRRRR"},
  };
  UseAlphabet(*terminal, amAscii);
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.ch));
    tx().SendCodedChar(c.ch);
    EXPECT_EQ(DrainedLetters(), c.symbols);
  }
}

TEST_F(EncodersTest, VaricodeSendsTheCodeThenTwoReversals) {
  struct Case {
    uint8_t ch;
    const char* symbols;
  };
  // The polarity is the reverse of the ASCII framing: a 1 is S and a 0 is R. 'e' is 11, so SS is
  // followed by the RR gap. A character without a code sends no gap either.
  constexpr Case kCases[] = {
      {' ', "SRR"},        // 1
      {'e', "SSRR"},       // 11
      {'A', "SSSSSRSRR"},  // 1111101
      {'\r', "SSSSSRR"},   // 11111
      {200, ""},           // no word above 127: not sent
      {255, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.ch));
    tx().SendCodedChar(c.ch);
    EXPECT_EQ(DrainedLetters(), c.symbols);
  }
}

TEST_F(EncodersTest, LineEndRules) {
  struct Case {
    const char* name;
    bool file_text;    // CrOnly false
    int printable;     // 'x' characters typed first
    const char* then;  // typed after them
    const char* sent;  // what goes out after the x's
    int count_after;
  };
  // A blank breaks the line only when the count is already above 70, and the break replaces the
  // blank. After 70 characters the first blank is sent and makes the count 71, so the second one
  // becomes CR and the count returns to 0. In the last case 256 characters wrap the count to 0, so
  // the blank is sent as the first of a new count.
  constexpr Case kCases[] = {
      {"blank after 71 becomes CR", false, 71, " ", "\r", 0},
      {"blank after 71 in file text becomes CR LF", true, 71, " ", "\r\n", 0},
      {"blank after exactly 70 is sent", false, 70, " ", " ", 71},
      {"the next blank after that breaks", false, 70, "  ", " \r", 0},
      {"the break waits for a blank", false, 75, "yz ", "yz\r", 0},
      {"typed LF is dropped", false, 3, "\n", "", 3},
      {"LF in file text is sent and keeps the count", true, 71, "\n ", "\n\r\n", 0},
      {"CR resets the count", false, 71, "\r ", "\r ", 1},
      {"backspace is sent and keeps the count", false, 71, "\b ", "\b\r", 0},
      {"count wraps at 256", false, 256, " ", " ", 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The line count lives in the transmitter, so without a new terminal one case would start with
    // the count left by the case before. The alphabet has to be chosen again afterwards.
    Rebuild(Settings{});  // the encoders' start-up state
    UseAlphabet(*terminal, amVaricode);
    tx().SetFileSending(c.file_text);
    const std::string xs(static_cast<size_t>(c.printable), 'x');
    Transmit(xs + c.then);
    const std::string sent = DrainedLetters();
    EXPECT_EQ(sent, Encoded(xs + c.sent));
    EXPECT_EQ(tx().state().TxLineCount, c.count_after);
  }
}

TEST_F(EncodersTest, EchoLineShiftsLeftAndBackspaceShiftsRight) {
  Transmit("AB");
  EXPECT_EQ(tx().TxLine(), std::string(38, ' ') + "AB");
  ASSERT_GE(graphics.log.size(), 4u);
  const std::vector<std::string> last(graphics.log.end() - 4, graphics.log.end());
  // Each change draws the old line again in colour 1 to erase it, then the new line in colour 14.
  const std::vector<std::string> expected = {
      "colour 1", "text 150,60 " + std::string(39, ' ') + "A", "colour 14",
      "text 150,60 " + std::string(38, ' ') + "AB"};
  EXPECT_EQ(last, expected);

  Transmit("\b");
  EXPECT_EQ(tx().TxLine(), std::string(39, ' ') + "A");
  Transmit("\n\r");  // shown, though the LF is not sent
  EXPECT_EQ(tx().TxLine(), std::string(37, ' ') + "A\n\r");
  EXPECT_EQ(tx().TxLine().size(), 40u);
  // There are far more backspaces than characters left, and the surplus ones must leave a blank
  // line of the same length.
  for (int i = 0; i < 40; ++i) tx().EchoTxChar('\b');
  EXPECT_EQ(tx().TxLine(), std::string(40, ' '));
  tx().EchoTxChar(200);
  // The cast matters where char is signed, because the stored byte would then compare as a
  // negative number and not as 200.
  EXPECT_EQ(tx().TxLine().back(), static_cast<char>(200))
      << "shown even though varicode cannot send it";
}

TEST_F(EncodersTest, FileTextIsNotEchoed) {
  tx().SetFileSending(true);
  graphics.log.clear();
  Transmit("abc");
  EXPECT_EQ(tx().TxLine(), std::string(40, ' '));
  // Other panel drawing is allowed; only text at the echo line's position would mean that file
  // text was shown.
  for (const std::string& line : graphics.log) EXPECT_EQ(line.find("150,60"), std::string::npos);
  const std::string sent = DrainedLetters();
  EXPECT_EQ(sent, Encoded("abc"));
}

}  // namespace
}  // namespace kavel::testing
