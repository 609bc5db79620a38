// Transmitted text decoded again: the symbols that leave TxQueue are turned into the
// phase samples a modem would report for them (16 a symbol, a reversal turning the
// phase by half a turn) and fed one at a time through the demodulator and decoders.
// What passes the squelch is read back from the log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/rx_text.h"
#include "terminal/terminal.h"
#include "link/contract.h"
#include "link/rings.h"
#include "tests/fakes/fakes.h"
#include "tests/transmitter/tx_helpers.h"
#include "transmitter/transmitter.h"

namespace kavel::testing {
namespace {

constexpr uint8_t kHalfTurn = 128;

class RoundTripTest : public ::testing::Test, public TerminalFixture {
 protected:
  // Phase samples for the queued symbols, up to the first carrier-off symbol (the
  // Morse identification keys the carrier, which a phase stream cannot show).
  static std::vector<uint8_t> Modulate(const std::vector<uint8_t>& symbols, int lead_in) {
    uint8_t phase = 0x30;
    std::vector<uint8_t> samples(static_cast<size_t>(lead_in), phase);
    for (uint8_t s : symbols) {
      if (s == SymOff) break;
      if (s == SymReverse) phase = static_cast<uint8_t>(phase + kHalfTurn);
      samples.insert(samples.end(), kPhaseSamplesPerSymbol, phase);
    }
    return samples;
  }
  // Hands the samples to the receiver as the reader thread and main loop would.
  void Receive(const std::vector<uint8_t>& samples) {
    for (uint8_t x : samples) {
      terminal->link().rings().StoreRxSample(x);
      terminal->ProcessSample();
    }
  }
  std::string Received() { return files.contents[kLogFileName]; }
};

TEST_F(RoundTripTest, TypedTextComesBackInBothAlphabets) {
  struct Case {
    AlphabetKind alphabet;
    int lead_in;  // samples before the first symbol: the receiver's clock starts out of step
    const char* typed;
    const char* received;
  };
  constexpr Case kCases[] = {
      {amVaricode, 0, "cq de G4ABC: The quick brown fox, 0123456789?\r",
       "cq de G4ABC: The quick brown fox, 0123456789?\r"},
      {amVaricode, 7, "line one\nline two\r", "line oneline two\r"},  // typed LF not sent
      {amAscii, 0, "ASCII framing [~]{|} ok\r", "ASCII framing [~]{|} ok\r"},
      {amAscii, 11, "Mixed Case 42\r", "Mixed Case 42\r"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.typed);
    Rebuild(Settings{});
    UseAlphabet(*terminal, c.alphabet);
    terminal->rx_text().SetLog(true);
    Transmitter& tx = terminal->transmitter();
    tx.SetTx(true);
    for (const char* p = c.typed; *p != '\0'; ++p) tx.TransmitChar(static_cast<uint8_t>(*p));
    tx.SetTx(false);
    Receive(Modulate(DrainTxQueue(*terminal), c.lead_in));
    EXPECT_EQ(Received(), c.received);
    EXPECT_FALSE(terminal->receiver().DcdOn()) << "the postamble ends the reception";
    terminal->rx_text().SetLog(false);
    files.contents.erase(kLogFileName);
  }
}

TEST_F(RoundTripTest, WholeCqComesBackWithCarriageReturnLineEnds) {
  UseCallsign("DL/G4ABC");
  UseAlphabet(*terminal, amVaricode);
  terminal->rx_text().SetLog(true);
  terminal->transmitter().SendCq();
  Receive(Modulate(DrainTxQueue(*terminal), 5));
  std::string expected = terminal->settings().CqText;
  std::erase(expected, '\n');
  EXPECT_EQ(Received(), expected);
}

}  // namespace
}  // namespace kavel::testing
