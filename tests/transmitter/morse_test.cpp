// Morse characters with their timing, and the identification with the whole callsign.
#include "transmitter/morse.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "frame/terminal.h"
#include "link/rings.h"
#include "tests/fakes/fakes.h"
#include "tests/transmitter/tx_helpers.h"

namespace kavel::testing {
namespace {

// The symbols of one character written as elements ("-..-."): each dit two periods
// key down, each dah six, two periods up after each, four more at the end. A blank
// is written "" (the end gap alone).
std::string Keyed(std::string_view elements) {
  std::string out;
  for (char e : elements) out += Repeated('S', e == '-' ? 6 : 2) + "..";
  return out + "....";
}

std::string KeyedText(std::initializer_list<std::string_view> characters) {
  std::string out;
  for (std::string_view c : characters) out += Keyed(c);
  return out;
}

class MorseTest : public ::testing::Test, public TerminalFixture {};

TEST_F(MorseTest, CharactersAndTheirTiming) {
  struct Case {
    uint8_t ch;
    const char* symbols;
  };
  constexpr Case kCases[] = {
      {'E', "SS......"}, {'T', "SSSSSS......"},
      {' ', "...."},     {'@', ""},  // no code: nothing at all, not even a gap
      {'a', ""},                     // lower case has no entry
      {'{', ""},         {200, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.ch));
    SendMorseChar(c.ch);
    EXPECT_EQ(DrainedLetters(), c.symbols);
  }
  SendMorseChar('0');
  EXPECT_EQ(DrainedLetters(), Keyed("-----"));
  SendMorseChar('/');
  EXPECT_EQ(DrainedLetters(), Keyed("-..-."));
}

TEST_F(MorseTest, IdentificationSendsTheWholeCallsignUpperCased) {
  struct Case {
    const char* callsign;
    std::initializer_list<std::string_view> morse;  // after "  DE"
  };
  const Case kCases[] = {
      {"NOCALL", {"-.", "---", "-.-.", ".-", ".-..", ".-.."}},
      {"dl/g4abc", {"-..", ".-..", "-..-.", "--.", "....-", ".-", "-...", "-.-."}},
      {"G4ABC/P", {"--.", "....-", ".-", "-...", "-.-.", "-..-.", ".--."}},
      {"K@1{A", {"-.-", ".----", ".-"}},  // characters without a code are skipped
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.callsign);
    Callsign = c.callsign;
    SendCwId();
    EXPECT_EQ(DrainedLetters(), KeyedText({"", "", "-..", "."}) + KeyedText(c.morse));
  }
}

TEST_F(MorseTest, IdentificationNeitherKeysNorUnkeysTheTransmitter) {
  TxOn = true;
  SendCwId();
  EXPECT_TRUE(TxOn);
  DrainTxQueue();
  EXPECT_EQ(NextTxSymbol(), SymReverse) << "idle reversals resume after the identification";
}

}  // namespace
}  // namespace kavel::testing
