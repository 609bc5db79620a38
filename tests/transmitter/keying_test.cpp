// Symbol sending with back-pressure, and keying with preamble and postamble.
#include "transmitter/keying.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "frame/terminal.h"
#include "link/contract.h"
#include "link/rings.h"
#include "tests/fakes/fakes.h"
#include "tests/transmitter/tx_helpers.h"

namespace kavel::testing {
namespace {

constexpr size_t kQueueCapacity = kTxQueueSize - 1;

class KeyingTest : public ::testing::Test, public TerminalFixture {
 protected:
  // Fills TxQueue to its last free slot with steady symbols.
  static void FillQueue() {
    while (!TxQueueFull()) PutTxSymbol(SymSteady);
  }
  // The panel text drawn last, with its colour: "colour 15 / text 390,15 F5: TX ON".
  std::vector<std::string> LabelDrawing() const {
    std::vector<std::string> out;
    for (size_t i = 0; i + 1 < graphics.log.size(); ++i) {
      if (graphics.log[i + 1].rfind("text 390,15 ", 0) == 0) {
        out.push_back(graphics.log[i] + " / " + graphics.log[i + 1]);
      }
    }
    return out;
  }
};

TEST_F(KeyingTest, OnThenOffQueuesPreambleThenPostambleAndRedrawsTheLabel) {
  SetTx(true);
  EXPECT_TRUE(TxOn);
  SetTx(false);
  EXPECT_FALSE(TxOn);
  EXPECT_EQ(DrainedLetters(), Repeated('R', kPreambleLength) + Repeated('S', kPreambleLength));
  EXPECT_EQ(NextTxSymbol(), SymOff) << "carrier goes off once the postamble has gone";
  const std::vector<std::string> expected = {
      "colour 1 / text 390,15 F5: TX OFF", "colour 15 / text 390,15 F5: TX ON",
      "colour 1 / text 390,15 F5: TX ON", "colour 15 / text 390,15 F5: TX OFF"};
  EXPECT_EQ(LabelDrawing(), expected);
}

TEST_F(KeyingTest, AskingForTheCurrentStateQueuesAndDrawsNothing) {
  SetTx(false);
  EXPECT_TRUE(DrainTxQueue().empty());
  SetTx(true);
  DrainTxQueue();
  graphics.log.clear();
  SetTx(true);
  EXPECT_TRUE(DrainTxQueue().empty());
  EXPECT_TRUE(graphics.log.empty());
  EXPECT_EQ(NextTxSymbol(), SymReverse) << "a keyed transmitter idles with reversals";
}

TEST_F(KeyingTest, PreambleFollowsWhatWasQueuedBefore) {
  SendSymbol(SymOff);
  SendSymbol(SymSteady);
  SetTx(true);
  EXPECT_EQ(DrainedLetters(), ".S" + Repeated('R', kPreambleLength));
}

// Stands in for the modem and reader thread while the queue is full: delivers a
// sample on the first wait and takes one symbol on the third.
class ModemAtWait : public Idle {
 public:
  void Wait(int) override {
    ++waits;
    if (waits == 1) StoreRxSample(0x40);
    if (waits == take_at) taken = NextTxSymbol();
    if (waits == stop_at) StopRequested = true;
  }
  void Wake() override {}
  void Present() override { ++presents; }
  int waits = 0;
  int presents = 0;
  int take_at = 3;
  int stop_at = -1;
  uint8_t taken = 0xFF;
};

TEST_F(KeyingTest, FullQueueWaitsForTheReaderAndKeepsDemodulating) {
  FillQueue();
  ModemAtWait modem;
  Platform().idle = &modem;
  SendSymbol(SymReverse);
  EXPECT_EQ(modem.waits, 3) << "returns right after the reader made room";
  EXPECT_EQ(modem.presents, modem.waits) << "the window is shown while waiting";
  EXPECT_EQ(RxTail, RxHead.load()) << "the sample that came in meanwhile was taken";
  EXPECT_EQ(modem.taken, SymSteady);
  const std::vector<uint8_t> rest = DrainTxQueue();
  ASSERT_EQ(rest.size(), kQueueCapacity);
  EXPECT_EQ(rest.back(), SymReverse);
}

TEST_F(KeyingTest, StopRequestEndsTheWaitAndDropsEveryLaterSymbol) {
  FillQueue();
  ModemAtWait modem;
  modem.take_at = -1;  // the modem never asks again
  modem.stop_at = 2;
  Platform().idle = &modem;
  SendSymbol(SymReverse);
  EXPECT_EQ(modem.waits, 2);
  NextTxSymbol();  // room again, but the program is stopping
  SetTx(true);
  SendSymbol(SymReverse);
  EXPECT_EQ(modem.waits, 2) << "nothing waits any more";
  const std::vector<uint8_t> rest = DrainTxQueue();
  EXPECT_EQ(rest.size(), kQueueCapacity - 1);
  EXPECT_TRUE(std::all_of(rest.begin(), rest.end(), [](uint8_t s) { return s == SymSteady; }));
}

// A signal or the window's close button sets the stop request from another thread
// while a long transmission waits on a modem that has stopped asking.
TEST_F(KeyingTest, StopFromAnotherThreadUnwindsAWaitingTransmission) {
  FillQueue();
  std::thread closer([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    StopRequested = true;
  });
  for (int i = 0; i < 1000; ++i) SetTx(i % 2 == 0);  // would need 37000 free slots
  closer.join();
  EXPECT_EQ(DrainTxQueue().size(), kQueueCapacity);
}

// The real arrangement: a reader thread takes symbols at its own pace while the main
// side queues more than the queue holds. Every symbol arrives once, in order.
TEST_F(KeyingTest, ReaderThreadReceivesEverySymbolInOrder) {
  constexpr size_t kCount = kTxQueueSize + 3000;
  auto pattern = [](size_t i) -> uint8_t { return (i % 3 == 0) ? SymReverse : SymSteady; };
  std::atomic<bool> failed{false};
  std::thread reader([&] {
    size_t got = 0;
    while (got < kCount) {
      const uint8_t s = NextTxSymbol();
      if (s == SymOff) {  // idle: the queue was empty
        std::this_thread::yield();
        continue;
      }
      if (s != pattern(got)) failed = true;
      ++got;
    }
  });
  for (size_t i = 0; i < kCount; ++i) SendSymbol(pattern(i));
  reader.join();
  EXPECT_FALSE(failed);
  EXPECT_TRUE(DrainTxQueue().empty());
}

}  // namespace
}  // namespace kavel::testing
