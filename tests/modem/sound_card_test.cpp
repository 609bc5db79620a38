// The soundcard backend on SDL's dummy audio driver (a card with a clock and
// silence): capture paces the modem, playback takes its audio, a modem that falls
// behind is counted rather than waited for, and a card that is not there is
// refused with its name. Then on a sound server of the test's own, killed and
// started again under the card: said once, and heard and played again after.
#include "modem/sound_card.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <thread>
#include <vector>

#include "platform/diagnostics.h"
#include "tests/fakes/fakes.h"
#include "tests/tools/pulse_server.h"

// This binary meets a real sound server: the sanitizers are told what
// tests/tools/pulse_lsan.supp and pulse_tsan.supp tell the programs the tool tests
// start, and why, there.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libpulse.so\nleak:libpulsecommon\n";
}
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libpulsecommon-*.so\ncalled_from_lib:libpulse.so.0\n"
         "race:libpulsecommon\nrace:libpulse.so\n";
}

namespace kavel {
namespace {

class SoundCardTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("SDL_AUDIODRIVER", "dummy", 1); }
};

TEST_F(SoundCardTest, CapturePacesTheModemAndPlaybackTakesItsAudio) {
  SoundCard card("", "");
  std::string error;
  ASSERT_TRUE(card.Start(&error)) << error;
  EXPECT_TRUE(card.SelfClocked());
  std::vector<float> rx(80, 1.0f);
  const std::vector<float> tx(80, 0.25f);
  for (int span = 0; span < 10; ++span) {
    ASSERT_TRUE(card.Receive(rx.data(), rx.size(), 2000)) << "span " << span;
    card.Transmit(tx.data(), tx.size());
  }
  EXPECT_EQ(rx, std::vector<float>(80, 0.0f)) << "the dummy card captures silence";
  // At the card's rate, not SDL's conversion to 8000 Hz; the modem still gets 8000 Hz.
  EXPECT_EQ(card.capture_rate(), 48000);
  EXPECT_GE(card.capture_channels(), 1);
  card.Stop();
  card.Stop();  // twice is harmless
}

TEST_F(SoundCardTest, AModemThatFallsBehindIsCountedNotWaitedFor) {
  SoundCard card("", "", 1024);
  std::string error;
  ASSERT_TRUE(card.Start(&error)) << error;
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the ring holds 128 ms
  std::vector<float> rx(80);
  EXPECT_TRUE(card.Receive(rx.data(), rx.size(), 100)) << "what was kept is still there";
  card.Stop();
  EXPECT_NE(card.Summary().find("capture overruns"), std::string::npos) << card.Summary();
}

TEST_F(SoundCardTest, MissingCardIsRefusedWithItsNameAndDirection) {
  struct Case {
    const char* capture;
    const char* playback;
    const char* reason;
  };
  constexpr Case kCases[] = {
      {"no such card", "no such card", "soundcard \"no such card\" for capture"},
      {"", "no such speaker", "soundcard \"no such speaker\" for playback"},
  };
  for (const Case& c : kCases) {
    SoundCard card(c.capture, c.playback);
    std::string error;
    EXPECT_FALSE(card.Start(&error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST_F(SoundCardTest, ListsCaptureAndPlaybackDevices) {
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = ::open_memstream(&text, &size);
  std::string error;
  EXPECT_TRUE(ListAudioDevices(out, &error)) << error;
  std::fclose(out);
  const std::string listed(text, size);
  std::free(text);
  EXPECT_NE(listed.find("capture devices:"), std::string::npos) << listed;
  EXPECT_NE(listed.find("playback devices:"), std::string::npos) << listed;
}

class SoundServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kavel_sound_card_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::string why;
    if (!pulse_.Start(dir_, &why)) GTEST_SKIP() << why;
    ::setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    ::setenv("PULSE_SERVER", ("unix:" + pulse_.socket_path()).c_str(), 1);
  }
  void TearDown() override {
    pulse_.Stop();
    std::filesystem::remove_all(dir_);
  }

  std::string dir_;
  PulseServer pulse_;
};

// Plays a tone on "Radio Out" and listens on "Radio In", which hears it, until a span
// carries the tone or `spans` have passed; whether one did. Each span waits on the
// card's clock (at most a generous bound), not on a timer.
bool HearsItsOwnTone(SoundCard& card, int spans) {
  std::vector<float> rx(256);
  std::vector<float> tx(rx.size());
  for (size_t i = 0; i < tx.size(); ++i) {
    tx[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * i / 8000));
  }
  for (int span = 0; span < spans; ++span) {
    const bool got = card.Receive(rx.data(), rx.size(), 200);
    card.Transmit(tx.data(), tx.size());
    if (!got) continue;
    double power = 0;
    for (float v : rx) power += double{v} * v;
    if (power / rx.size() > 0.01) return true;
  }
  return false;
}

TEST_F(SoundServerTest, ALostServerIsSaidOnceAndTheCardComesBackWithIt) {
  testing::FakeSteadyClock clock;
  RecordedDiagnostics said;
  SoundCard card("Radio In", "Radio Out", 8000, &clock);
  card.SetDiagnostics(&said);
  std::string error;
  ASSERT_TRUE(card.Start(&error)) << error;
  ASSERT_TRUE(HearsItsOwnTone(card, 200)) << "the tone never came back before the kill";
  EXPECT_TRUE(said.Lines().empty());

  // From here on the card is used from a thread of the modem's own, as in the
  // program: what SDL keeps for the thread that retries must not outlive it.
  std::thread modem([&] {
    pulse_.Kill();
    // The spans come to an end; while the server is away, tries to reopen fail
    // (each Receive moves the fake clock on by its wait), and nothing more is said.
    EXPECT_FALSE(HearsItsOwnTone(card, 100));
    ASSERT_EQ(said.Lines().size(), 1u);
    EXPECT_NE(said.Lines()[0].find("soundcard went away"), std::string::npos) << said.Lines()[0];

    std::string why;
    ASSERT_TRUE(pulse_.Start(dir_, &why)) << why;
    EXPECT_TRUE(HearsItsOwnTone(card, 400)) << "capture and playback did not come back";
    const auto lines = said.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("soundcard is back"), std::string::npos) << lines[1];
  });
  modem.join();
  card.Stop();
}

}  // namespace
}  // namespace kavel
