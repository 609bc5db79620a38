// The whole receive chain: phase samples of a known text, stored in RxRing as the
// serial reader would, run through ProcessSample, and read back from the text
// window and the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/rx_text.h"
#include "console/scope.h"
#include "link/rings.h"
#include "receiver/receiver.h"
#include "tests/console/text_grid.h"
#include "tests/fakes/fakes.h"
#include "tests/receiver/phase_source.h"

namespace kavel {
namespace {

constexpr const char* kText = "CQ CQ de KV7EL KV7EL\r\nname Ana, qth Delft\r\n73 & gl! <SK>\r\n";
const std::vector<std::string> kRows = {"CQ CQ de KV7EL KV7EL", "name Ana, qth Delft",
                                        "73 & gl! <SK>"};

class ReceiveChainTest : public ::testing::Test, public testing::TerminalFixture {
 protected:
  // A terminal whose text window is the grid.
  ReceiveChainTest() {
    PlatformServices on_grid = services();
    on_grid.text = &grid;
    terminal.reset();
    terminal = std::make_unique<Terminal>(on_grid, Settings{}, &stop);
    terminal->LoadAlphabet("alphabet.dat");
    terminal->scope().InitScope();
    terminal->transmitter().state_for_test().CrOnly = true;
    terminal->rx_text().SetLog(true);
  }
  ~ReceiveChainTest() override { terminal.reset(); }

  Receiver& rx() { return terminal->receiver(); }
  Rings& rings() { return terminal->link().rings(); }

  // Hands the samples over in bursts, as the reader thread runs ahead of the main
  // loop, and lets the demodulator drain the ring after each.
  void Receive(const std::vector<uint8_t>& samples) {
    constexpr size_t kBurst = 1000;
    for (size_t i = 0; i < samples.size(); i += kBurst) {
      const size_t end = std::min(samples.size(), i + kBurst);
      for (size_t j = i; j < end; ++j) rings().StoreRxSample(samples[j]);
      while (rings().RxPending()) terminal->ProcessSample();
    }
  }

  testing::TextGrid grid;
};

struct Case {
  const char* name;
  AlphabetKind alphabet;
  testing::PhaseSourceOptions options;
};

constexpr Case kCases[] = {
    {"varicode, clean", amVaricode, {}},
    {"varicode, phase noise",
     amVaricode,
     {.lead_in_samples = 5, .start_phase = 40, .noise_units = 24, .seed = 7}},
    {"varicode, slow drift",
     amVaricode,
     {.lead_in_samples = 11,
      .start_phase = 100,
      .noise_units = 12,
      .drift_per_sample = 0.5,
      .seed = 3}},
    {"varicode, drift the other way",
     amVaricode,
     {.lead_in_samples = 3, .start_phase = 30, .drift_per_sample = -0.75}},
    {"varicode, half a symbol late, reversals smeared",
     amVaricode,
     {.lead_in_samples = 8, .start_phase = 50, .noise_units = 16, .smear_reversals = true}},
    {"ASCII, clean", amAscii, {}},
    {"ASCII, phase noise",
     amAscii,
     {.lead_in_samples = 9, .start_phase = 200, .noise_units = 24, .seed = 11}},
    {"ASCII, decisions on the turn, reversals smeared",
     amAscii,
     {.lead_in_samples = 7, .start_phase = 150, .noise_units = 16, .smear_reversals = true}},
    {"ASCII, slow drift",
     amAscii,
     {.lead_in_samples = 14,
      .start_phase = 60,
      .noise_units = 12,
      .drift_per_sample = 0.5,
      .seed = 5}},
};

TEST_F(ReceiveChainTest, KnownTextArrivesInTheWindowAndTheLog) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The demodulator and decoders from the start, carrier detect off.
    rx().state_for_test() = ReceiverState{};
    grid.Clear();
    files.contents[kLogFileName].clear();
    rx().SetAlphabet(c.alphabet);

    testing::PhaseSource source(c.options);
    source.Reversals(40);  // preamble: carrier detect comes on
    source.Bits(c.alphabet == amVaricode ? testing::VaricodeBits(testing::ShippedAlphabet(), kText)
                                         : testing::AsciiBits(kText));
    source.Reversals(4);
    source.Steady(37);  // postamble: carrier detect goes off again
    source.Bits(testing::VaricodeBits(testing::ShippedAlphabet(), "lost"));
    source.Reversals(20);
    Receive(source.samples());

    EXPECT_EQ(files.contents[kLogFileName], kText);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(grid.Row(r + 1), kRows[r]) << "row " << r + 1;
    EXPECT_EQ(grid.Row(4), "") << "nothing after the postamble";
    EXPECT_EQ(grid.CursorRow(), 4);
    EXPECT_EQ(grid.CursorColumn(), 1);
    EXPECT_TRUE(rx().DcdOn()) << "the last 20 reversals switch it on again";
    EXPECT_FALSE(grid.misuse);
  }
}

TEST_F(ReceiveChainTest, SamplesFromAReaderThread) {
  rx().SetAlphabet(amVaricode);
  testing::PhaseSource source({.lead_in_samples = 5, .start_phase = 90, .noise_units = 20});
  source.Reversals(40);
  source.Bits(testing::VaricodeBits(testing::ShippedAlphabet(), kText));
  source.Reversals(4);
  const std::vector<uint8_t>& samples = source.samples();

  // The reader stays a little short of a full ring, as a modem at 500 samples a
  // second does against a main loop that keeps up.
  std::atomic<size_t> consumed{0};
  std::thread reader([&] {
    for (size_t i = 0; i < samples.size(); ++i) {
      while (i - consumed.load(std::memory_order_acquire) >= kRxRingSize - 96) {
        std::this_thread::yield();
      }
      rings().StoreRxSample(samples[i]);
    }
  });
  while (consumed.load(std::memory_order_relaxed) < samples.size()) {
    if (!rings().RxPending()) {
      std::this_thread::yield();
      continue;
    }
    terminal->ProcessSample();
    consumed.fetch_add(1, std::memory_order_release);
  }
  reader.join();

  EXPECT_EQ(files.contents[kLogFileName], kText);
  EXPECT_EQ(grid.Row(3), kRows[2]);
}

}  // namespace
}  // namespace kavel
