// A whole QSO between two terminals in one process: each has its own screen, keys,
// files and modem core, and one station's transmit audio, with noise and a path
// delay that puts its symbols off the other modem's clock, is the other's receive
// audio. One calls CQ; the other answers by hand. Both windows and both logs are
// read back.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "dsp/nco.h"
#include "link/contract.h"
#include "modem/local_modem.h"
#include "platform/framebuffer.h"
#include "terminal/terminal.h"
#include "tests/console/text_grid.h"
#include "tests/fakes/fakes.h"

namespace kavel {
namespace {

using testing::FakeClock;
using testing::FakeFileSystem;
using testing::FakeIdle;
using testing::FakeKeyboard;
using testing::FakeSpeaker;
using testing::TextGrid;

constexpr size_t kBlock = kAudioSamplesPerPhaseSample;
constexpr double kNoiseRms = 0.05;  // against a 0.5 peak carrier: about +14 dB in 3 kHz
constexpr size_t kPathDelay = 100;  // samples: symbols fall off the far modem's clock

// One station: a terminal over its own fakes, a text grid as its window, and its modem,
// joined to it as the offline tools join them; the terminal runs a whole pass of its
// main loop for every phase sample.
struct Station : LocalModem::Peer {
  explicit Station(const std::string& callsign) {
    files.contents["alphabet.dat"] = testing::ShippedAlphabet();
    clock.Set(12, 31, 30);  // an odd minute: automatic CQ repeats nothing during the test
    PlatformServices services;
    services.graphics = &screen;
    services.text = &window;
    services.keyboard = &keyboard;
    services.speaker = &speaker;
    services.clock = &clock;
    services.files = &files;
    services.idle = &idle;
    terminal = std::make_unique<Terminal>(services, MakeSettings(callsign, ""), nullptr);
    EXPECT_TRUE(terminal->LoadAlphabet("alphabet.dat"));
    terminal->DrawStartUpPanel();
  }

  // One 16-sample block of the audio clock: rx in, tx out, the phase byte to the link.
  void Step(const float* rx, float* tx) {
    modem.Step(std::span(rx, kBlock), std::span(tx, kBlock));
  }
  int AnswerFor(uint8_t byte) override { return terminal->link().HandleModemByte(byte); }
  void Receive(uint8_t) override { terminal->RunPass(); }

  std::string WindowText() const {
    std::string text;
    for (int r = 1; r <= TextGrid::kRows; ++r) text += window.Row(r) + "\n";
    return text;
  }
  std::string Log() { return files.contents[kLogFileName]; }

  Framebuffer screen;
  TextGrid window;
  FakeKeyboard keyboard;
  FakeSpeaker speaker;
  FakeClock clock;
  FakeFileSystem files;
  FakeIdle idle;
  std::unique_ptr<Terminal> terminal;
  LocalModem modem{this, nco::HzToWord(1000.0), 0.5f};
};

// The audio path between the two: each one's transmit audio, delayed, with noise.
class Band {
 public:
  Band() : to_b_(kPathDelay, 0.0f), to_a_(kPathDelay, 0.0f) {}

  // Runs both stations for a number of blocks.
  void Run(Station& a, Station& b, size_t blocks) {
    float rx_a[kBlock], rx_b[kBlock], tx_a[kBlock], tx_b[kBlock];
    for (size_t n = 0; n < blocks; ++n) {
      Take(&to_a_, rx_a);
      Take(&to_b_, rx_b);
      a.Step(rx_a, tx_a);
      b.Step(rx_b, tx_b);
      to_b_.insert(to_b_.end(), tx_a, tx_a + kBlock);
      to_a_.insert(to_a_.end(), tx_b, tx_b + kBlock);
    }
  }

 private:
  void Take(std::vector<float>* path, float* out) {
    for (size_t i = 0; i < kBlock; ++i) out[i] = (*path)[i] + static_cast<float>(noise_(random_));
    path->erase(path->begin(), path->begin() + kBlock);
  }

  std::vector<float> to_b_;
  std::vector<float> to_a_;
  std::mt19937 random_{20261222};
  std::normal_distribution<double> noise_{0.0, kNoiseRms};
};

constexpr size_t kBlocksPerSecond = kModemSampleRate / kBlock;

TEST(QsoTest, CqAnsweredByHandIsReadOnBothScreensAndInBothLogs) {
  // The screens are large: off the stack.
  auto station_a = std::make_unique<Station>("PA3XYZ");
  auto station_b = std::make_unique<Station>("G4ABC");
  Station& a = *station_a;
  Station& b = *station_b;
  Band band;
  a.keyboard.Extended(kKeyF8);  // both log what they read
  b.keyboard.Extended(kKeyF8);
  a.keyboard.Extended(kKeyAltF1);  // A calls CQ
  band.Run(a, b, 60 * kBlocksPerSecond);

  // Typed and automatic text ends its lines with CR alone: the LF stays at home.
  const std::string cq_line = "CQ CQ CQ de PA3XYZ PA3XYZ PA3XYZ  31 baud PSK";
  const std::string cq_sent = cq_line + "\r" + cq_line + "\r" + cq_line + "\rPse KK\r\r";
  EXPECT_NE(b.Log().find(cq_sent), std::string::npos) << b.Log();
  EXPECT_NE(b.WindowText().find(cq_line + "\n" + cq_line + "\n" + cq_line + "\nPse KK\n"),
            std::string::npos)
      << b.WindowText();
  EXPECT_FALSE(a.terminal->transmitter().TxOn()) << "the CQ has ended";

  // B answers by hand: transmitter on, the answer typed, transmitter off.
  const std::string answer = "PA3XYZ de G4ABC: good copy, name Ann. PA3XYZ de G4ABC KN\r";
  b.keyboard.Extended(kKeyF5);
  b.keyboard.Type(answer);
  b.keyboard.Extended(kKeyF5);
  band.Run(a, b, 30 * kBlocksPerSecond);

  EXPECT_NE(a.Log().find(answer), std::string::npos) << a.Log();
  EXPECT_NE(a.WindowText().find("PA3XYZ de G4ABC: good copy, name Ann. PA3XYZ de G4ABC KN\n"),
            std::string::npos)
      << a.WindowText();
  // Each station heard only the other: no echo of its own text in its window.
  EXPECT_EQ(a.WindowText().find("CQ CQ CQ"), std::string::npos);
  EXPECT_EQ(b.WindowText().find("good copy"), std::string::npos);
}

}  // namespace
}  // namespace kavel
