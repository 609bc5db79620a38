// Sample ring and symbol queue: packing, empty and full rules, wrap, idle symbols.
#include "link/rings.h"

#include <gtest/gtest.h>

#include <iterator>

#include "link/contract.h"
#include "tests/fakes/fakes.h"

namespace kavel {
namespace {

class RingsTest : public ::testing::Test, public testing::TerminalFixture {
 protected:
  Rings& rings() { return terminal->link().rings(); }
  uint8_t NextTxSymbol() { return rings().NextTxSymbol(terminal->tuning().TxOn.load()); }
  void PutTxSymbol(uint8_t s) { rings().PutTxSymbol(s); }
  bool TxQueueFull() { return rings().TxQueueFull(); }
  void StoreRxSample(uint8_t sample) { rings().StoreRxSample(sample); }
  bool TakeRxSample(uint8_t* sample) { return rings().TakeRxSample(sample); }
};

TEST_F(RingsTest, EmptyQueueGivesIdleSymbolByTxOnAndKeepsTail) {
  for (bool on : {false, true}) {
    terminal->tuning().TxOn = on;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(NextTxSymbol(), on ? SymReverse : SymOff);
    // The tail is private now; had it moved past the head, symbols would seem queued.
    EXPECT_EQ(rings().QueuedSymbols(), 0);
  }
}

TEST_F(RingsTest, FullAfter16383SymbolsAndRoomAgainAfterOneIsTaken) {
  for (int i = 0; i < kTxQueueSize - 1; ++i) {
    ASSERT_FALSE(TxQueueFull()) << i;
    PutTxSymbol(static_cast<uint8_t>(i % 3 == 0 ? SymOff : i % 3 == 1 ? SymReverse : SymSteady));
  }
  EXPECT_TRUE(TxQueueFull());
  EXPECT_EQ(NextTxSymbol(), SymOff);
  EXPECT_FALSE(TxQueueFull());
}

TEST_F(RingsTest, SymbolsComeOutInOrderAcrossTheWrap) {
  // Move both indexes close to the end so that the live entries straddle position 0.
  for (int i = 0; i < kTxQueueSize - 3; ++i) {
    PutTxSymbol(SymOff);
    NextTxSymbol();
  }
  const uint8_t in[] = {SymSteady, SymReverse, SymOff, SymSteady, SymSteady, SymReverse, SymOff};
  for (uint8_t s : in) PutTxSymbol(s);
  // The indexes are private now: the head has wrapped to 4 while the tail is at 16381.
  EXPECT_EQ(rings().QueuedSymbols(), std::size(in));
  EXPECT_EQ(testing::DrainTxQueue(*terminal), std::vector<uint8_t>(std::begin(in), std::end(in)));
}

TEST_F(RingsTest, PutChangesOnlyItsOwnTwoBits) {
  struct Case {
    uint16_t position;
    uint8_t before;
    uint8_t symbol;
    uint8_t after;
  };
  constexpr Case kCases[] = {
      {5, 0xFF, SymOff, 0xF3},      // byte 1, bits 2 and 3
      {5, 0x00, SymSteady, 0x0C},
      {4, 0xAA, SymSteady, 0xAB},   // first of four: the two lowest bits
      {7, 0x15, SymReverse, 0x95},  // last of four: the two highest bits
  };
  // The queue's bytes are private now, so the byte is read back through the reader.
  // The queue is filled so that the byte's other slots hold symbols still waiting (the
  // lower ones queued just before the put, the higher ones a lap earlier) -- all but
  // the one free slot right after the put, which no reader can see and the next put
  // rewrites.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.position);
    rings().Reset();
    const auto in_byte = [&](unsigned p) { return p / 4 == c.position / 4u; };
    const auto before = [&](unsigned p) {
      return in_byte(p) ? static_cast<uint8_t>(c.before >> (2 * (p % 4)) & 3) : SymSteady;
    };
    for (unsigned p = 0; p < kTxQueueSize - 1u; ++p) PutTxSymbol(before(p));
    for (unsigned p = 0; p < c.position + 2u; ++p) NextTxSymbol();
    for (unsigned p = kTxQueueSize - 1u; p != c.position; p = NextTxIndex(static_cast<uint16_t>(p)))
      PutTxSymbol(before(p));
    ASSERT_FALSE(TxQueueFull());
    PutTxSymbol(c.symbol);
    ASSERT_TRUE(TxQueueFull());
    uint8_t byte = 0;
    uint8_t seen = 0;  // the slots read back
    for (unsigned p = c.position + 2u; rings().QueuedSymbols() > 0;
         p = NextTxIndex(static_cast<uint16_t>(p))) {
      const uint8_t s = NextTxSymbol();
      if (!in_byte(p)) continue;
      byte |= static_cast<uint8_t>(s << (2 * (p % 4)));
      seen |= static_cast<uint8_t>(3 << (2 * (p % 4)));
    }
    const unsigned free_slot = c.position + 1u;
    EXPECT_EQ(seen,
              in_byte(free_slot) ? static_cast<uint8_t>(~(3 << (2 * (free_slot % 4)))) : 0xFF);
    EXPECT_EQ(byte, c.after & seen);
  }
}

TEST_F(RingsTest, RxRingWrapsAndOverrunLosesTheOldestSamples) {
  uint8_t sample = 0;
  EXPECT_FALSE(TakeRxSample(&sample));
  for (int i = 0; i < kRxRingSize + 10; ++i) StoreRxSample(static_cast<uint8_t>(2 * (i % 100)));
  // 4106 stored without reading: the ring now seems to hold 10.
  int taken = 0;
  while (TakeRxSample(&sample)) ++taken;
  EXPECT_EQ(taken, 10);
  EXPECT_EQ(rings().rx_tail(), 10);
  EXPECT_EQ(NextRxIndex(4095), 0);
  EXPECT_EQ(NextTxIndex(16383), 0);
}

}  // namespace
}  // namespace kavel
