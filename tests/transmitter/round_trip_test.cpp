// Transmitted text decoded again: the symbols that leave TxQueue are turned into the
// phase samples a modem would report for them (16 a symbol, a reversal turning the
// phase by half a turn) and fed one at a time through the demodulator and decoders.
// What passes the squelch is read back from the log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/labels.h"
#include "frame/terminal.h"
#include "link/contract.h"
#include "link/rings.h"
#include "receiver/demodulator.h"
#include "receiver/rx_text.h"
#include "tests/fakes/fakes.h"
#include "transmitter/auto_cq.h"
#include "transmitter/encoders.h"
#include "transmitter/keying.h"

namespace kavel::testing {
namespace {

constexpr int kSamplesPerSymbol = 16;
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
      samples.insert(samples.end(), kSamplesPerSymbol, phase);
    }
    return samples;
  }
  // Hands the samples to the receiver as the reader thread and main loop would.
  static void Receive(const std::vector<uint8_t>& samples) {
    for (uint8_t x : samples) {
      StoreRxSample(x);
      ProcessSample();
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
    ResetTerminalState();
    AlphabetMode = c.alphabet;
    SetLog(true);
    SetTx(true);
    for (const char* p = c.typed; *p != '\0'; ++p) TransmitChar(static_cast<uint8_t>(*p));
    SetTx(false);
    Receive(Modulate(DrainTxQueue(), c.lead_in));
    EXPECT_EQ(Received(), c.received);
    EXPECT_FALSE(DcdOn) << "the postamble ends the reception";
    SetLog(false);
    files.contents.erase(kLogFileName);
  }
}

TEST_F(RoundTripTest, WholeCqComesBackWithCarriageReturnLineEnds) {
  AlphabetMode = amVaricode;
  Callsign = "DL/G4ABC";
  BuildMessageTexts();
  SetLog(true);
  SendCq();
  Receive(Modulate(DrainTxQueue(), 5));
  std::string expected = CqText;
  std::erase(expected, '\n');
  EXPECT_EQ(Received(), expected);
}

}  // namespace
}  // namespace kavel::testing
