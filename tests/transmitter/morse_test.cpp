// Morse characters with their timing, and the identification with the whole callsign.
#include <gtest/gtest.h>

#include <initializer_list>

#include "terminal/terminal.h"
#include "link/rings.h"
#include "tests/fakes/fakes.h"
#include "tests/transmitter/tx_helpers.h"
#include "transmitter/transmitter.h"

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

class MorseTest : public ::testing::Test, public TerminalFixture {
 protected:
  Transmitter& tx() { return terminal->transmitter(); }
  std::string DrainedLetters() { return testing::DrainedLetters(*terminal); }
};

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
    tx().SendMorseChar(c.ch);
    EXPECT_EQ(DrainedLetters(), c.symbols);
  }
  tx().SendMorseChar('0');
  EXPECT_EQ(DrainedLetters(), Keyed("-----"));
  tx().SendMorseChar('/');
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
    UseCallsign(c.callsign);
    tx().SendCwId();
    EXPECT_EQ(DrainedLetters(), KeyedText({"", "", "-..", "."}) + KeyedText(c.morse));
  }
}

TEST_F(MorseTest, IdentificationNeitherKeysNorUnkeysTheTransmitter) {
  terminal->tuning().TxOn = true;
  tx().SendCwId();
  EXPECT_TRUE(terminal->tuning().TxOn);
  DrainTxQueue(*terminal);
  EXPECT_EQ(terminal->link().rings().NextTxSymbol(terminal->tuning().TxOn.load()), SymReverse)
      << "idle reversals resume after the identification";
}

}  // namespace
}  // namespace kavel::testing
