// Sample ring and symbol queue: packing, empty and full rules, wrap, idle symbols.
#include "link/rings.h"

#include <gtest/gtest.h>

#include "link/contract.h"
#include "tests/fakes/fakes.h"

namespace kavel {
namespace {

class RingsTest : public ::testing::Test, public testing::TerminalFixture {};

TEST_F(RingsTest, EmptyQueueGivesIdleSymbolByTxOnAndKeepsTail) {
  for (bool on : {false, true}) {
    TxOn = on;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(NextTxSymbol(), on ? SymReverse : SymOff);
    EXPECT_EQ(TxTail.load(), 0);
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
  EXPECT_LT(TxHead.load(), TxTail.load());
  EXPECT_EQ(testing::DrainTxQueue(), std::vector<uint8_t>(std::begin(in), std::end(in)));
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
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.position);
    ResetRings();
    TxQueue[c.position / 4] = c.before;
    for (uint16_t p = 0; p < c.position; ++p) PutTxSymbol(static_cast<uint8_t>(c.before >> (2 * (p % 4)) & 3));
    PutTxSymbol(c.symbol);
    EXPECT_EQ(TxQueue[c.position / 4].load(), c.after);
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
  EXPECT_EQ(RxTail, 10);
  EXPECT_EQ(NextRxIndex(4095), 0);
  EXPECT_EQ(NextTxIndex(16383), 0);
}

}  // namespace
}  // namespace kavel
