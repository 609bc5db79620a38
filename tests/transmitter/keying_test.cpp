// Symbol sending with back-pressure, and keying with preamble and postamble.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "terminal/terminal.h"
#include "link/contract.h"
#include "link/rings.h"
#include "tests/fakes/fakes.h"
#include "tests/transmitter/tx_helpers.h"
#include "transmitter/transmitter.h"

namespace kavel::testing {
namespace {

constexpr size_t kQueueCapacity = kTxQueueSize - 1;

class KeyingTest : public ::testing::Test, public TerminalFixture {
 protected:
  Transmitter& tx() { return terminal->transmitter(); }
  Rings& rings() { return terminal->link().rings(); }
  std::string DrainedLetters() { return testing::DrainedLetters(*terminal); }
  // The next symbol the reader thread would take.
  uint8_t NextTxSymbol() { return rings().NextTxSymbol(terminal->tuning().TxOn.load()); }
  // Fills TxQueue to its last free slot with steady symbols.
  void FillQueue() {
    while (!rings().TxQueueFull()) rings().PutTxSymbol(SymSteady);
  }
  // A new terminal whose idle wait is idle.
  void UseIdle(Idle* idle) {
    PlatformServices with_idle = services();
    with_idle.idle = idle;
    terminal.reset();
    terminal = std::make_unique<Terminal>(with_idle, Settings{}, &stop);
    terminal->LoadAlphabet("alphabet.dat");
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
  tx().SetTx(true);
  EXPECT_TRUE(terminal->tuning().TxOn);
  tx().SetTx(false);
  EXPECT_FALSE(terminal->tuning().TxOn);
  EXPECT_EQ(DrainedLetters(), Repeated('R', kPreambleLength) + Repeated('S', kPreambleLength));
  EXPECT_EQ(NextTxSymbol(), SymOff) << "carrier goes off once the postamble has gone";
  const std::vector<std::string> expected = {
      "colour 1 / text 390,15 F5: TX OFF", "colour 15 / text 390,15 F5: TX ON",
      "colour 1 / text 390,15 F5: TX ON", "colour 15 / text 390,15 F5: TX OFF"};
  EXPECT_EQ(LabelDrawing(), expected);
}

TEST_F(KeyingTest, AskingForTheCurrentStateQueuesAndDrawsNothing) {
  tx().SetTx(false);
  EXPECT_TRUE(DrainTxQueue(*terminal).empty());
  tx().SetTx(true);
  DrainTxQueue(*terminal);
  graphics.log.clear();
  tx().SetTx(true);
  EXPECT_TRUE(DrainTxQueue(*terminal).empty());
  EXPECT_TRUE(graphics.log.empty());
  EXPECT_EQ(NextTxSymbol(), SymReverse) << "a keyed transmitter idles with reversals";
}

TEST_F(KeyingTest, PreambleFollowsWhatWasQueuedBefore) {
  tx().SendSymbol(SymOff);
  tx().SendSymbol(SymSteady);
  tx().SetTx(true);
  EXPECT_EQ(DrainedLetters(), ".S" + Repeated('R', kPreambleLength));
}

// Stands in for the modem and reader thread while the queue is full: delivers a
// sample on the first wait and takes one symbol on the third.
class ModemAtWait : public Idle {
 public:
  explicit ModemAtWait(TerminalFixture* fixture) : fixture_(fixture) {}
  void Wait(int) override {
    ++waits;
    Terminal& t = *fixture_->terminal;
    if (waits == 1) t.link().rings().StoreRxSample(0x40);
    if (waits == take_at) taken = t.link().rings().NextTxSymbol(t.tuning().TxOn.load());
    if (waits == stop_at) fixture_->stop = true;
  }
  void Wake() override {}
  void Present() override { ++presents; }
  int waits = 0;
  int presents = 0;
  int take_at = 3;
  int stop_at = -1;
  uint8_t taken = 0xFF;

 private:
  TerminalFixture* fixture_;
};

TEST_F(KeyingTest, FullQueueWaitsForTheReaderAndKeepsDemodulating) {
  ModemAtWait modem(this);
  UseIdle(&modem);
  FillQueue();
  tx().SendSymbol(SymReverse);
  EXPECT_EQ(modem.waits, 3) << "returns right after the reader made room";
  EXPECT_EQ(modem.presents, modem.waits) << "the window is shown while waiting";
  EXPECT_FALSE(rings().RxPending()) << "the sample that came in meanwhile was taken";
  EXPECT_EQ(modem.taken, SymSteady);
  const std::vector<uint8_t> rest = DrainTxQueue(*terminal);
  ASSERT_EQ(rest.size(), kQueueCapacity);
  EXPECT_EQ(rest.back(), SymReverse);
}

TEST_F(KeyingTest, StopRequestEndsTheWaitAndDropsEveryLaterSymbol) {
  ModemAtWait modem(this);
  modem.take_at = -1;  // the modem never asks again
  modem.stop_at = 2;
  UseIdle(&modem);
  FillQueue();
  tx().SendSymbol(SymReverse);
  EXPECT_EQ(modem.waits, 2);
  NextTxSymbol();  // room again, but the program is stopping
  tx().SetTx(true);
  tx().SendSymbol(SymReverse);
  EXPECT_EQ(modem.waits, 2) << "nothing waits any more";
  const std::vector<uint8_t> rest = DrainTxQueue(*terminal);
  EXPECT_EQ(rest.size(), kQueueCapacity - 1);
  EXPECT_TRUE(std::all_of(rest.begin(), rest.end(), [](uint8_t s) { return s == SymSteady; }));
}

// A signal or the window's close button sets the stop request from another thread
// while a long transmission waits on a modem that has stopped asking.
TEST_F(KeyingTest, StopFromAnotherThreadUnwindsAWaitingTransmission) {
  FillQueue();
  std::thread closer([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
  });
  for (int i = 0; i < 1000; ++i) tx().SetTx(i % 2 == 0);  // would need 37000 free slots
  closer.join();
  EXPECT_EQ(DrainTxQueue(*terminal).size(), kQueueCapacity);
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
  for (size_t i = 0; i < kCount; ++i) tx().SendSymbol(pattern(i));
  reader.join();
  EXPECT_FALSE(failed);
  EXPECT_TRUE(DrainTxQueue(*terminal).empty());
}

}  // namespace
}  // namespace kavel::testing
