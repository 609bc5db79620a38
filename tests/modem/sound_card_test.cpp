// The soundcard backend on SDL's dummy audio driver (a card with a clock and
// silence): capture paces the modem, playback takes its audio, a modem that falls
// behind is counted rather than waited for, and a card that is not there is
// refused with its name.
#include "modem/sound_card.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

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

}  // namespace
}  // namespace kavel
