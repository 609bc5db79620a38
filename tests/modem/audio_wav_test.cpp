// A recording as receive audio: it says it has ended only after its last sample and a
// second of silence have been handed out, so a run on it can stop without cutting the
// last character short.
#include "modem/audio_wav.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "modem/wav_file.h"

namespace kavel {
namespace {

TEST(WavInputTest, SourceEndsOnlyAfterTheRecordingAndASecondOfSilence) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("kavel-wav-input-" + std::to_string(::getpid()) + ".wav"))
                               .string();
  const std::vector<float> tone(1000, 0.5f);
  std::string error;
  ASSERT_TRUE(WriteWav(path, tone, &error)) << error;
  WavInput input(path);
  ASSERT_TRUE(input.Start(&error)) << error;
  std::vector<float> span(80);
  size_t handed_out = 0;
  while (!input.SourceEnded() && handed_out < 100'000) {
    ASSERT_TRUE(input.Receive(span.data(), span.size(), 0));
    handed_out += span.size();
    if (handed_out <= tone.size()) {
      EXPECT_FALSE(input.SourceEnded()) << "still playing at " << handed_out;
    }
  }
  EXPECT_TRUE(input.Ended());
  EXPECT_GE(handed_out, tone.size() + WavInput::kTailSamples);
  EXPECT_LE(handed_out, tone.size() + WavInput::kTailSamples + span.size());
  EXPECT_EQ(span.back(), 0.0f) << "silence after the end";

  ASSERT_TRUE(input.Start(&error)) << error;
  EXPECT_FALSE(input.SourceEnded()) << "a new start plays again";
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace kavel
