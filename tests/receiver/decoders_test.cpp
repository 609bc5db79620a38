// Carrier detect and the two character decoders, bit by bit. Delivered characters
// are read back from the log, which takes every byte that passes the squelch.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "alphabet/alphabet.h"
#include "console/rx_text.h"
#include "receiver/receiver.h"
#include "tests/console/text_grid.h"
#include "tests/fakes/fakes.h"

namespace kavel {
namespace {

constexpr bool kSteady = true;
constexpr bool kReversal = false;

class DecodersTest : public ::testing::Test, public testing::TerminalFixture {
 protected:
  // A terminal whose text window is the grid.
  DecodersTest() {
    PlatformServices on_grid = services();
    on_grid.text = &grid;
    terminal.reset();
    terminal = std::make_unique<Terminal>(on_grid, Settings{}, &stop);
    terminal->LoadAlphabet("alphabet.dat");
  }
  ~DecodersTest() override { terminal.reset(); }

  Receiver& rx() { return terminal->receiver(); }
  ReceiverState& state() { return rx().state_for_test(); }
  void DecodeBit(bool bit) { rx().DecodeBit(bit); }
  void SetLog(bool on) { terminal->rx_text().SetLog(on); }
  // The decoders' part of the receiver back to the start-up state.
  void ResetDecoders() {
    state().ReversalRun = 0;
    state().SteadyRun = 0;
    state().AsciiState = 0;
    state().AsciiShift = 0;
    state().VaricodeShift = 0;
    state().VaricodeOverflow = false;
  }

  void Bits(const std::string& bits) {
    for (char b : bits) {
      if (b != ' ') DecodeBit(b == '1');
    }
  }
  void Repeat(bool bit, int n) {
    for (int i = 0; i < n; ++i) DecodeBit(bit);
  }
  // Every decoded byte reaches the log once carrier detect lets it through.
  void Listen() {
    state().DcdOn = true;
    SetLog(true);
  }
  std::string Delivered() { return files.contents[kLogFileName]; }

  testing::TextGrid grid;
};

TEST_F(DecodersTest, EighteenReversalsSwitchCarrierDetectOnOnce) {
  Repeat(kReversal, 17);
  EXPECT_FALSE(rx().DcdOn());
  DecodeBit(kReversal);
  EXPECT_TRUE(rx().DcdOn());
  EXPECT_EQ(state().ReversalRun, 18);

  // The operator turns DCD off during the run: more reversals leave it off ...
  state().DcdOn = false;
  Repeat(kReversal, 30);
  EXPECT_FALSE(rx().DcdOn());
  EXPECT_EQ(state().ReversalRun, 18);
  // ... until a steady bit breaks the run and 18 new reversals follow.
  DecodeBit(kSteady);
  Repeat(kReversal, 17);
  EXPECT_FALSE(rx().DcdOn());
  DecodeBit(kReversal);
  EXPECT_TRUE(rx().DcdOn());
}

TEST_F(DecodersTest, EighteenSteadyBitsSwitchCarrierDetectOff) {
  state().DcdOn = true;
  Repeat(kSteady, 17);
  EXPECT_TRUE(rx().DcdOn());
  EXPECT_EQ(state().ReversalRun, 0);
  DecodeBit(kSteady);
  EXPECT_FALSE(rx().DcdOn());
  // A reversal in between starts the count again.
  state().DcdOn = true;
  Repeat(kSteady, 10);
  DecodeBit(kReversal);
  Repeat(kSteady, 17);
  EXPECT_TRUE(rx().DcdOn());
}

TEST_F(DecodersTest, AsciiFraming) {
  // Received bits: 1 steady, 0 reversal. Start is steady, a data 1 a reversal, stop a reversal.
  struct Case {
    const char* name;
    const char* bits;
    std::string_view delivered;
  };
  constexpr Case kCases[] = {
      {"A", "1 0111110 0", "A"},
      {"idle reversals around it", "000 1 0111110 0 000", "A"},
      {"stop bit late", "1 0111110 111 0", "A"},
      {"two in a row", "1 0111110 0 1 1011110 0", "AB"},
      {"all data steady", "1 1111111 0", std::string_view("\0", 1)},
      {"all data reversals", "1 0000000 0", "\x7f"},
  };
  rx().SetAlphabet(amAscii);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ResetDecoders();
    files.contents.erase(kLogFileName);
    Listen();
    Bits(c.bits);
    EXPECT_EQ(Delivered(), c.delivered);
    EXPECT_EQ(state().AsciiState, 0);
    SetLog(false);
  }
}

TEST_F(DecodersTest, AsciiWaitsForTheStopBitThroughSteadyBits) {
  rx().SetAlphabet(amAscii);
  Listen();
  Bits("1 0111110");
  EXPECT_EQ(state().AsciiState, 8);
  Repeat(kSteady, 12);
  EXPECT_EQ(state().AsciiState, 8);
  EXPECT_EQ(Delivered(), "");
  DecodeBit(kReversal);
  EXPECT_EQ(Delivered(), "A");
}

TEST_F(DecodersTest, Varicode) {
  struct Case {
    const char* bits;
    std::vector<int> indexes;  // into VaricodeDecode; -1 for the unreadable mark
  };
  const Case kCases[] = {
      {"101100", {6}},
      {"1011001100", {6, 1}},
      {"1101100", {13}},  // a single 0 is inside the code
      {"100", {0}},
      {"0000000", {}},
      {"1111111111 00", {1023 >> 1}},  // ten bits: the longest code that fits
      {"11111111111 00 100", {-1, 0}},
      {"1 0000000000 1 00", {0, 0}},
      {"1010101010101010101 00 11 00", {-1, 1}},
  };
  rx().SetAlphabet(amVaricode);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.bits);
    ResetDecoders();
    files.contents.erase(kLogFileName);
    Listen();
    Bits(c.bits);
    std::string expected;
    for (int i : c.indexes)
      expected.push_back(static_cast<char>(i < 0 ? 240 : terminal->alphabet().VaricodeDecode[i]));
    EXPECT_EQ(Delivered(), expected);
    EXPECT_EQ(state().VaricodeShift, 0);
    EXPECT_FALSE(state().VaricodeOverflow);
    SetLog(false);
  }
}

TEST_F(DecodersTest, ShippedAlphabetDecodesEveryCharacter) {
  rx().SetAlphabet(amVaricode);
  Listen();
  std::string all;
  for (int c = 0; c < 128; ++c) {
    all.push_back(static_cast<char>(c));
    const unsigned word = terminal->alphabet().VaricodeEncode[c];
    int top = 15;
    while ((word >> top) == 0) --top;
    for (int b = 0; b < top; ++b) DecodeBit(((word >> b) & 1) != 0);
  }
  EXPECT_EQ(Delivered(), all);
}

TEST_F(DecodersTest, SwitchingAlphabetKeepsTheOtherDecodersHalfCharacter) {
  rx().SetAlphabet(amAscii);
  Listen();
  Bits("1 011");
  rx().SetAlphabet(amVaricode);
  Bits("100");
  rx().SetAlphabet(amAscii);
  Bits("1110 0");
  std::string expected;
  expected.push_back(static_cast<char>(terminal->alphabet().VaricodeDecode[0]));
  expected += "A";
  EXPECT_EQ(Delivered(), expected);
}

}  // namespace
}  // namespace kavel
