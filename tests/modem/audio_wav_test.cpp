// A recording as receive audio: it says it has ended only after its last sample and a
// second of silence have been handed out, so a run on it can stop without cutting the
// last character short.
#include "modem/audio_wav.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "modem/wav_file.h"
#include "platform/diagnostics.h"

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

// A recording whose header counts less than the file holds is still played, and the
// operator is told once, as the modem's, on the sink the modem was given.
TEST(WavInputTest, AShortHeaderIsPlayedAndSaidOnce) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("kavel-wav-short-" + std::to_string(::getpid()) + ".wav"))
                               .string();
  std::string error;
  ASSERT_TRUE(WriteWav(path, std::vector<float>(800, 0.25f), &error)) << error;
  std::ofstream(path, std::ios::binary | std::ios::app) << std::string(2 << 20, '\x01');
  RecordedDiagnostics said;
  WavInput input(path);
  input.SetDiagnostics(&said);
  ASSERT_TRUE(input.Start(&error)) << error;
  const std::vector<std::string> lines = said.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("modem: " + path + ": the header claims 800 frames", 0), 0u)
      << lines[0];
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace kavel
