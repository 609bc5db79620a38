// The answer packet's codec: the bytes on the line for each field, and back.
#include "link/contract.h"

#include <gtest/gtest.h>

namespace kavel {
namespace {

// Checks the five-byte answer packet in both directions: symbol, three bytes of frequency word
// from high to low, then the net flag. Each case is encoded, compared byte by byte and decoded
// again, so 0xABCDEF must travel as AB, CD, EF and come back whole.
TEST(AnswerCodec, PacketBytesAreSymbolWordHighByteFirstAndNet) {
  struct Case {
    Answer answer;
    AnswerPacket bytes;
  };
  constexpr Case kCases[] = {
      {{SymOff, 0x000000, false}, {0, 0, 0, 0, 0}},
      {{SymSteady, 0x200000, true}, {3, 0x20, 0x00, 0x00, 1}},  // 1000 Hz
      {{SymReverse, 0xABCDEF, false}, {2, 0xAB, 0xCD, 0xEF, 0}},
      {{SymSteady, 0xFFFFFF, true}, {3, 0xFF, 0xFF, 0xFF, 1}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.answer.freq_word);
    EXPECT_EQ(EncodeAnswer(c.answer), c.bytes);
    const Answer back = DecodeAnswer(c.bytes);
    EXPECT_EQ(back.symbol, c.answer.symbol);
    EXPECT_EQ(back.freq_word, c.answer.freq_word);
    EXPECT_EQ(back.net, c.answer.net);
  }
}

TEST(AnswerCodec, OnlyTheWordsLow24BitsAreSentAndAnyNonZeroNetByteIsSet) {
  // The top byte 0x7F is dropped, leaving 12, 34, 56, so a wider word would not survive a round
  // trip.
  EXPECT_EQ(EncodeAnswer({SymSteady, 0x7F123456, false}), (AnswerPacket{3, 0x12, 0x34, 0x56, 0}));
  EXPECT_TRUE(DecodeAnswer(AnswerPacket{3, 0, 0, 0, 0x80}).net);
  EXPECT_FALSE(DecodeAnswer(AnswerPacket{3, 0, 0, 0, 0}).net);
}

}  // namespace
}  // namespace kavel
