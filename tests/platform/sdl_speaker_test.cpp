// The speaker tone: the square wave's pitch, level and replacement, and the SDL
// speaker on the dummy audio driver and with no usable driver at all.
#include "platform/sdl/sdl_speaker.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace kavel {
namespace {

constexpr int kRate = 48000;

// Sign changes in one second of the wave: two a cycle.
int CrossingsInASecond(SquareWave* wave) {
  std::vector<int16_t> samples(kRate);
  wave->Render(samples.data(), samples.size());
  int crossings = 0;
  // A zero sample counts with the negative half, so silence gives no crossings. Starting at 1
  // compares only neighbours within this buffer.
  for (size_t i = 1; i < samples.size(); ++i) crossings += (samples[i] > 0) != (samples[i - 1] > 0);
  return crossings;
}

TEST(SquareWaveTest, SoundsTheAskedPitchAtTheToneLevel) {
  constexpr uint32_t kCases[] = {1001, 440, 20, 4001};
  SquareWave wave;
  for (uint32_t hz : kCases) {
    SCOPED_TRACE(hz);
    wave.SetFrequency(hz, kRate);  // replaces the tone before it
    const int crossings = CrossingsInASecond(&wave);
    // 440 Hz should give 880 crossings. The margin of 2 allows for where in a cycle the second
    // begins and ends.
    EXPECT_NEAR(crossings, 2 * static_cast<int>(hz), 2);
  }
  int16_t one = 0;
  wave.Render(&one, 1);
  // The single sample may fall in either half of the wave, so only its size is compared.
  EXPECT_EQ(one < 0 ? -one : one, kToneLevel);
}

TEST(SquareWaveTest, SilentWhenStoppedOrUnsoundable) {
  SquareWave wave;
  // Filled with ones, so the first check passes only if Render writes the zeros itself.
  std::vector<int16_t> samples(512, 1);
  wave.Render(samples.data(), samples.size());
  EXPECT_EQ(samples, std::vector<int16_t>(512, 0));
  wave.SetFrequency(1001, kRate);
  wave.SetFrequency(0, kRate);
  wave.Render(samples.data(), samples.size());
  EXPECT_EQ(samples, std::vector<int16_t>(512, 0));
  wave.SetFrequency(30000, kRate);  // above half the sample rate
  wave.Render(samples.data(), samples.size());
  EXPECT_EQ(samples, std::vector<int16_t>(512, 0));
}

// Sets SDL's driver choice for one scope and puts the old one back. Declare it before the speaker,
// so that the speaker is destroyed first.
class AudioDriver {
 public:
  explicit AudioDriver(const char* name) {
    // The value is copied because setenv may invalidate the pointer from getenv. had_ tells a
    // variable that was unset from one that was set but empty.
    if (const char* old = getenv("SDL_AUDIODRIVER")) saved_ = old, had_ = true;
    setenv("SDL_AUDIODRIVER", name, 1);
  }
  ~AudioDriver() {
    if (had_) {
      setenv("SDL_AUDIODRIVER", saved_.c_str(), 1);
    } else {
      unsetenv("SDL_AUDIODRIVER");
    }
  }

 private:
  std::string saved_;
  bool had_ = false;
};

TEST(SdlSpeakerTest, PlaysOnTheDummyDriverAndClosesCleanly) {
  AudioDriver dummy("dummy");
  SdlSpeaker speaker;
  speaker.NoSound();  // before any tone: nothing to open
  EXPECT_FALSE(speaker.HasDevice());
  speaker.Sound(1001);
  ASSERT_TRUE(speaker.HasDevice());
  // Samples are rendered apart from this thread, so the test polls, for five seconds at most, and
  // goes on at the first ones.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (speaker.SamplesRendered() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GT(speaker.SamplesRendered(), 0u);
  speaker.Sound(440);
  speaker.NoSound();
}

TEST(SdlSpeakerTest, WithoutAnAudioDeviceRunsOnSilentlyAndSaysSoOnce) {
  AudioDriver none("no-such-driver");
  RecordedDiagnostics diagnostics;
  {
    // The inner scope destroys the speaker before the lines are read, so anything it said while
    // closing would be counted too.
    SdlSpeaker speaker(&diagnostics);
    speaker.Sound(1001);
    speaker.NoSound();
    speaker.Sound(1002);
    EXPECT_FALSE(speaker.HasDevice());
  }
  const std::vector<std::string> said = diagnostics.Lines();
  ASSERT_EQ(said.size(), 1u) << "said once";
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(said[0].rfind("no audio device (", 0), 0u) << said[0];
}

}  // namespace
}  // namespace kavel
