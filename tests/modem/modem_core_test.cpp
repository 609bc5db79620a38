// The modem box against the byte contract: request timing, packet parsing and
// resync, when a symbol goes on the air, the NET rule for the transmit frequency,
// CarrierOn, chunking and reset, and a loop of its own transmit audio into receive.
#include "modem/modem_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "link/contract.h"
#include "dsp/nco.h"
#include "dsp/taps.h"

namespace kavel {
namespace {

constexpr size_t kPeriod = kAudioSamplesPerSymbol;
const uint32_t k1000Hz = nco::HzToWord(1000.0);

std::vector<uint8_t> Packet(uint8_t sym, uint32_t word, bool net) {
  return {sym, static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 8),
          static_cast<uint8_t>(word), static_cast<uint8_t>(net ? 1 : 0)};
}

float Peak(const std::vector<float>& s, size_t from, size_t to) {
  float p = 0;
  for (size_t i = from; i < to; ++i) p = std::max(p, std::fabs(s[i]));
  return p;
}

// Runs the modem block by block on rx (silence by default), answering each request
// through `answer` (which may return nothing); collects phase bytes and tx audio.
struct Run {
  std::vector<uint8_t> phase;
  std::vector<float> tx;
};

template <typename Answer>
Run Drive(ModemCore& m, size_t periods, Answer answer, const std::vector<float>* rx = nullptr) {
  Run r;
  std::vector<float> zeros(kAudioSamplesPerPhaseSample, 0.0f);
  std::vector<float> tx(kAudioSamplesPerPhaseSample);
  uint8_t b = 0;
  for (size_t i = 0; i < periods * 16; ++i) {
    std::span<const float> in =
        rx ? std::span(*rx).subspan(i * 16, 16) : std::span<const float>(zeros);
    EXPECT_EQ(m.Process(in, tx, std::span(&b, 1)), 1u);
    r.phase.push_back(b);
    r.tx.insert(r.tx.end(), tx.begin(), tx.end());
    if (b & kRequestBit) m.Control(answer(i / 16));
  }
  return r;
}

TEST(ModemCore, RefusesBadConfiguration) {
  EXPECT_THROW(ModemCore(0x1000000), std::invalid_argument);
  EXPECT_THROW(ModemCore(k1000Hz, 0.0f), std::invalid_argument);
  EXPECT_THROW(ModemCore(k1000Hz, 0.5f, 1), std::invalid_argument);
  ModemCore m;
  std::vector<float> rx(32), tx(31);
  std::vector<uint8_t> out(2);
  EXPECT_EQ(m.Process(rx, tx, out), 0u);  // tx must match rx
}

TEST(ModemCore, RequestsOnTheFirstSampleOfEveryPeriodOnly) {
  ModemCore m;
  const auto r = Drive(m, 5, [](size_t) { return std::vector<uint8_t>{}; });
  for (size_t i = 0; i < r.phase.size(); ++i) {
    EXPECT_EQ((r.phase[i] & kRequestBit) != 0, i % 16 == 0) << i;
  }
}

TEST(ModemCore, AnsweredSymbolGoesOnTheAirInTheNextPeriod) {
  ModemCore m(k1000Hz, 0.5f);
  // Answer request 1 with a steady carrier, every other request with carrier off.
  const auto r =
      Drive(m, 6, [](size_t k) { return Packet(k == 1 ? SymSteady : SymOff, k1000Hz, true); });
  EXPECT_EQ(Peak(r.tx, 0, 2 * kPeriod), 0.0f);
  EXPECT_GT(Peak(r.tx, 2 * kPeriod, 3 * kPeriod), 0.4f);  // key-down ramp to full
  EXPECT_GT(Peak(r.tx, 3 * kPeriod, 4 * kPeriod), 0.1f);  // key-up ramp
  EXPECT_EQ(Peak(r.tx, 4 * kPeriod, 6 * kPeriod), 0.0f);
}

TEST(ModemCore, SilentTerminalDropsTheCarrierAndCarrierOnFollowsTheAir) {
  ModemCore m;
  std::vector<float> rx(16, 0.0f), tx(16);
  uint8_t b = 0;
  std::vector<bool> on;
  for (size_t i = 0; i < 16 * 6; ++i) {
    m.Process(rx, tx, std::span(&b, 1));
    if (i % 16 == 0) on.push_back(m.CarrierOn());
    // Only the first two requests get an answer.
    if ((b & kRequestBit) && i < 32) m.Control(Packet(SymSteady, k1000Hz, true));
  }
  // Periods: off, on (ramp up), on, ramp down (still carrier), off, off.
  EXPECT_EQ(on, (std::vector<bool>{false, true, true, true, false, false}));
}

TEST(ModemCore, PacketParsingIgnoresStrayBytesAndResyncsOnEachRequest) {
  ModemCore m(k1000Hz);
  const uint32_t w1 = nco::HzToWord(1500.0);
  const uint32_t w2 = nco::HzToWord(700.0);
  m.Control(Packet(SymSteady, w1, true));  // before any request: ignored
  std::vector<float> rx(16, 0.0f), tx(16);
  uint8_t b = 0;
  m.Process(rx, tx, std::span(&b, 1));
  ASSERT_TRUE(b & kRequestBit);
  EXPECT_EQ(m.RxFreqWord(), k1000Hz);
  // A broken packet: three bytes, then the next request restarts at byte 0.
  m.Control(std::vector<uint8_t>{SymSteady, 0x55, 0x55});
  for (int i = 0; i < 16; ++i) m.Process(rx, tx, std::span(&b, 1));
  ASSERT_TRUE(b & kRequestBit);
  EXPECT_EQ(m.RxFreqWord(), k1000Hz);
  auto p = Packet(SymSteady, w2, false);
  p.push_back(0x99);  // a sixth byte is ignored
  m.Control(p);
  EXPECT_EQ(m.RxFreqWord(), w2);
  EXPECT_EQ(m.TxFreqWord(), k1000Hz);
}

TEST(ModemCore, TransmitFrequencyFollowsWhileNetIsOnAndHoldsWhileOff) {
  struct Case {
    uint32_t word;
    bool net;
    uint32_t tx_after;
  };
  const uint32_t a = nco::HzToWord(1234.5), b = nco::HzToWord(900.25), c = nco::HzToWord(2100.0);
  const Case kCases[] = {
      {a, false, k1000Hz}, {a, true, a}, {b, false, a}, {c, false, a}, {c, true, c}};
  ModemCore m(k1000Hz);
  std::vector<float> rx(16, 0.0f), tx(16);
  uint8_t byte = 0;
  m.Process(rx, tx, std::span(&byte, 1));
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.word);
    m.Control(Packet(SymSteady, k.word, k.net));
    EXPECT_EQ(m.RxFreqWord(), k.word);
    for (int i = 0; i < 16; ++i) m.Process(rx, tx, std::span(&byte, 1));  // next period starts
    EXPECT_EQ(m.TxFreqWord(), k.tx_after);
  }
}

TEST(ModemCore, UnevenChunksAndResetMatchOneFreshRun) {
  std::vector<float> rx(kPeriod * 4);
  for (size_t i = 0; i < rx.size(); ++i) rx[i] = static_cast<float>(0.3 * std::sin(0.7 * i));
  ModemCore whole;
  std::vector<float> tx_whole(rx.size());
  std::vector<uint8_t> out_whole(whole.max_output(rx.size()));
  ASSERT_EQ(whole.Process(rx, tx_whole, out_whole), rx.size() / 16);

  ModemCore chunked;
  std::vector<float> tx(rx.size());
  std::vector<uint8_t> out(out_whole.size());
  size_t at = 0, got = 0;
  for (size_t n : {3u, 13u, 16u, 100u, 0u, 250u, 1u}) {
    got += chunked.Process(std::span(rx).subspan(at, n), std::span(tx).subspan(at, n),
                           std::span(out).subspan(got));
    at += n;
  }
  got += chunked.Process(std::span(rx).subspan(at), std::span(tx).subspan(at),
                         std::span(out).subspan(got));
  EXPECT_EQ(out, out_whole);
  EXPECT_EQ(tx, tx_whole);

  // With packets answered: a reset modem runs exactly like a fresh one.
  auto answer = [](size_t k) {
    return Packet(k % 3 ? SymReverse : SymSteady, k1000Hz + 40 * k, k % 2);
  };
  ModemCore fresh;
  const auto r1 = Drive(fresh, 8, answer);
  Drive(whole, 3, answer);
  whole.reset();
  const auto r2 = Drive(whole, 8, answer);
  EXPECT_EQ(r2.phase, r1.phase);
  EXPECT_EQ(r2.tx, r1.tx);
}

TEST(ModemCore, OwnTransmitAudioLoopedIntoReceiveShowsTheSymbols) {
  // Pattern of answered symbols; the audio goes back in as receive audio.
  const std::vector<uint8_t> syms = {SymSteady, SymSteady,  SymSteady,  SymReverse,
                                     SymSteady, SymReverse, SymReverse, SymSteady,
                                     SymSteady, SymReverse, SymSteady,  SymSteady};
  auto answer = [&](size_t k) {
    return Packet(k < syms.size() ? syms[k] : SymSteady, k1000Hz, true);
  };
  ModemCore tx_side;
  const auto sent = Drive(tx_side, syms.size() + 6, answer);
  ModemCore rx_side;
  const auto got = Drive(rx_side, syms.size() + 6, answer, &sent.tx);
  // Symbol k is on the air in period k + 1 and peaks at its end, half the receive
  // filter later at its output; one period after that (or two, when the timing
  // settled on a read point further back) holds its phase throughout.
  const size_t first = (kPeriod * 2 + taps::kChannelFilterLength / 2) / kPeriod + 1;
  bool shown = false;
  for (size_t lag = first; lag <= first + 1 && !shown; ++lag) {
    auto reads = [&](size_t k) { return got.phase[16 * (k + lag) + 8] & 0xFE; };
    shown = true;
    for (size_t k = 3; k < syms.size(); ++k) {
      const int change = static_cast<int8_t>(static_cast<uint8_t>(reads(k) - reads(k - 1)));
      shown = shown && (std::abs(change) > 64) == (syms[k] == SymReverse);
    }
  }
  EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace kavel
