// Nothing goes on the air that the operator did not key, and what is on the air can
// be stopped: typing or a file keys the transmitter first (its preamble leads and
// the label tells the truth), Esc aborts any transmission with a short postamble,
// and quitting on the air does the same before the line closes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "console/panel.h"
#include "link/contract.h"
#include "terminal/key_commands.h"
#include "terminal/terminal.h"
#include "link/contract.h"
#include "platform/diagnostics.h"
#include "tests/fakes/fakes.h"
#include "transmitter/transmitter.h"

namespace kavel {
namespace {

constexpr uint8_t kEsc = 27;

class SafeKeyingTest : public ::testing::Test, public testing::TerminalFixture {
 protected:
  SafeKeyingTest() {
    UseCallsign("PA3XYZ");
    terminal->DrawStartUpPanel();
    graphics.log.clear();
  }

  Transmitter& tx() { return terminal->transmitter(); }
  void Handle() {
    while (keyboard.Waiting() > 0) terminal->keys().HandleKeyboard(&keyboard);
  }
  // What the modem would send from here on, one letter a symbol: R reversal, S
  // steady, . carrier off.
  std::string Sent() {
    std::string out;
    for (uint8_t s : testing::DrainTxQueue(*terminal))
      out += s == SymReverse ? 'R' : s == SymSteady ? 'S' : '.';
    return out;
  }
  // The symbols of text in varicode, as the transmitter queues them.
  std::string Varicode(const std::string& text) {
    std::string out;
    for (char c : text) {
      terminal->alphabet().SendVaricode(static_cast<uint8_t>(c),
                                        [&](bool steady) { out += steady ? 'S' : 'R'; });
    }
    return out;
  }
  bool Drew(const std::string& line) const {
    for (const std::string& l : graphics.log) {
      if (l == line) return true;
    }
    return false;
  }
  std::string TxLabelText(bool on) const {
    return "text " + std::to_string(kTxAt.x) + "," + std::to_string(kTxAt.y) + " " +
           std::string(TxLabel[on ? 1 : 0]);
  }
};

// A transmitter left keyed (a stuck key, a script that never unkeys) is ended at
// the time-out as Esc ends it, and the operator is told on the screen and on the
// diagnostics; the next over starts the timer again, and a time-out of 0 never ends one.
TEST_F(SafeKeyingTest, AnOverKeyedPastTheTimeOutIsEndedAndSaidSo) {
  testing::FakeSteadyClock steady;
  RecordedDiagnostics said;
  steady_clock = &steady;
  PlatformServices with_clock = services();
  with_clock.diagnostics = &said;
  for (int minutes : {10, 3, 0}) {
    SCOPED_TRACE(minutes);
    terminal = std::make_unique<Terminal>(with_clock, Settings{}, &stop);
    ASSERT_TRUE(terminal->LoadAlphabet("alphabet.dat"));
    if (minutes != 10) terminal->SetTxTimeout(std::chrono::minutes(minutes));
    const std::chrono::minutes limit(minutes);
    for (int over = 0; over < 2; ++over) {
      tx().SetTx(true);
      Sent();
      terminal->RunPass();
      steady.Advance(minutes == 0 ? std::chrono::hours(24) : limit - std::chrono::seconds(1));
      terminal->RunPass();
      ASSERT_TRUE(tx().TxOn()) << "not before the time-out";
      if (minutes == 0) break;
      steady.Advance(std::chrono::seconds(1));
      graphics.log.clear();
      terminal->RunPass();
      EXPECT_FALSE(tx().TxOn());
      EXPECT_EQ(Sent(), "SSSS") << "the abort's postamble, then the modem's ramp";
      EXPECT_TRUE(Drew("text " + std::to_string(kModeLineAt.x) + "," +
                       std::to_string(kModeLineAt.y) + " " + std::string(kModeTxTimeout)));
      ASSERT_FALSE(said.Lines().empty());
      EXPECT_EQ(said.Lines().back(), "the transmitter was keyed for " + std::to_string(minutes) +
                                         " minutes: the over is ended (transmit time-out)");
    }
  }
  EXPECT_EQ(said.Lines().size(), 4u) << "once an over, and never with no limit";
}

TEST_F(SafeKeyingTest, TypingWithTheTransmitterOffKeysItFirst) {
  keyboard.Type("hi");
  Handle();
  EXPECT_TRUE(tx().TxOn());
  EXPECT_EQ(Sent(), std::string(kPreambleLength, 'R') + Varicode("hi"))
      << "the preamble goes out before the first character, and only once";
  EXPECT_TRUE(Drew(TxLabelText(true)));

  // Typing on: no second preamble; F5 ends the transmission as before.
  keyboard.Type("!");
  keyboard.Extended(kKeyF5);
  Handle();
  EXPECT_FALSE(tx().TxOn());
  EXPECT_EQ(Sent(), Varicode("!") + std::string(kPreambleLength, 'S'));
}

TEST_F(SafeKeyingTest, MorseIdAndNameEntryDoNotKey) {
  keyboard.Extended(kKeyF6);
  Handle();
  EXPECT_FALSE(tx().TxOn()) << "the Morse ID is an explicit send in either state";
  EXPECT_FALSE(Sent().empty());

  keyboard.Extended(kKeyF9);
  keyboard.Type("missing.txt");
  Handle();
  EXPECT_FALSE(tx().TxOn()) << "a file name being typed is not sent";
  EXPECT_TRUE(Sent().empty());
}

TEST_F(SafeKeyingTest, EscAbortsACqAtOnceWithAShortPostamble) {
  keyboard.Extended(kKeyAltF1);
  Handle();
  ASSERT_TRUE(tx().AutoCqOn());
  ASSERT_GT(terminal->link().rings().QueuedSymbols(), 1000) << "the whole CQ is queued";
  graphics.log.clear();

  keyboard.Type(std::string(1, static_cast<char>(kEsc)));
  Handle();
  EXPECT_FALSE(tx().TxOn());
  EXPECT_FALSE(tx().AutoCqOn());
  EXPECT_TRUE(Drew("text 350,45 AUTO CQ")) << "the mode word is erased";
  EXPECT_EQ(Sent(), std::string(kAbortPostambleLength, 'S'))
      << "the CQ, its postamble and its Morse ID are dropped";

  // Typed by hand and keyed: the label goes back to TX OFF.
  keyboard.Type("de PA3XYZ");
  Handle();
  ASSERT_TRUE(tx().TxOn());
  graphics.log.clear();
  keyboard.Type(std::string(1, static_cast<char>(kEsc)));
  Handle();
  EXPECT_FALSE(tx().TxOn());
  EXPECT_TRUE(Drew(TxLabelText(false)));
  EXPECT_EQ(Sent(), std::string(kAbortPostambleLength, 'S'));
}

TEST_F(SafeKeyingTest, EscEndsAFileBeingSentAndTheBeacon) {
  files.contents["long.txt"] = std::string(5000, 'x');
  keyboard.Extended(kKeyF9);
  keyboard.Type("long.txt\r");
  Handle();
  for (int i = 0; i < 10; ++i) terminal->keys().HandleKeyboard(&keyboard);  // pumps ten bytes
  ASSERT_TRUE(tx().FileSending());

  keyboard.Type(std::string(1, static_cast<char>(kEsc)));
  Handle();
  EXPECT_FALSE(tx().FileSending());
  EXPECT_EQ(files.open_files, 0);
  EXPECT_EQ(Sent(), std::string(kAbortPostambleLength, 'S'));

  keyboard.Extended(kKeyAltF2);
  Handle();
  ASSERT_TRUE(tx().BeaconOn());
  keyboard.Type(std::string(1, static_cast<char>(kEsc)));
  Handle();
  EXPECT_FALSE(tx().BeaconOn());
  EXPECT_FALSE(tx().TxOn());
}

TEST_F(SafeKeyingTest, EscWithNothingOnTheAirChangesNothing) {
  keyboard.Type(std::string(1, static_cast<char>(kEsc)));
  Handle();
  EXPECT_FALSE(tx().TxOn());
  EXPECT_TRUE(Sent().empty());
  EXPECT_TRUE(graphics.log.empty());
}

TEST_F(SafeKeyingTest, QuittingOnTheAirEndsTheTransmissionFirst) {
  keyboard.Extended(kKeyF5);
  keyboard.Type("73 de PA3XYZ");
  Handle();
  ASSERT_TRUE(tx().TxOn());
  terminal->ShutDown();
  EXPECT_FALSE(tx().TxOn());
  EXPECT_EQ(Sent(), std::string(kAbortPostambleLength, 'S'))
      << "the text still queued is dropped, a short postamble ends the over";
}

// Whoever ends a transmission, the mode line follows the transmitter: quitting on the
// air during automatic CQ or the beacon erases its word as Esc does.
TEST_F(SafeKeyingTest, QuittingDuringAnAutomaticModeErasesItsWord) {
  struct Case {
    uint8_t key;
    std::string_view word;
  };
  constexpr Case kCases[] = {{kKeyAltF1, kModeAutoCq}, {kKeyAltF2, kModeBeacon}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.word);
    UseCallsign("PA3XYZ");
    terminal->DrawStartUpPanel();
    keyboard.Extended(c.key);
    Handle();
    graphics.log.clear();
    terminal->ShutDown();
    EXPECT_FALSE(tx().AutoCqOn());
    EXPECT_FALSE(tx().BeaconOn());
    const std::string word = "text 350,45 " + std::string(c.word);
    ASSERT_GE(graphics.log.size(), 2u);
    EXPECT_TRUE(Drew(word)) << "the word is erased";
    EXPECT_EQ(graphics.log[0], "colour " + std::to_string(kColourBackground));
    EXPECT_EQ(graphics.log[1], word);
  }
}

}  // namespace
}  // namespace kavel
