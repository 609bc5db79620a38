#include "alphabet/varicode_trellis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/posix/posix_files.h"

namespace kavel {
namespace {

class VaricodeTrellisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PosixFileSystem files;
    ASSERT_TRUE(
        LoadAlphabet(&files, std::string(KAVEL_SOURCE_DIR) + "/data/alphabet.dat", &alphabet));
  }

  // Symbol metrics of text as sent: a preamble of reversals, the words, a steady tail.
  std::vector<float> Metrics(const std::string& text) const {
    std::vector<float> m;
    float sign = 1;
    const auto send = [&](bool steady) {
      if (!steady) sign = -sign;
      m.push_back(sign);
    };
    for (int i = 0; i < 20; ++i) send(false);
    for (char c : text) alphabet.SendVaricode(static_cast<uint8_t>(c), send);
    for (int i = 0; i < 40; ++i) send(true);
    return m;
  }

  std::string Decode(VaricodeTrellis& t, const std::vector<float>& m) {
    got.clear();
    t.process(m);
    t.Flush();
    return got;
  }

  VaricodeTrellis Make(size_t depth = 30) {
    return VaricodeTrellis(alphabet, {.decision_depth = depth},
                           [this](uint8_t c, uint64_t) { got.push_back(static_cast<char>(c)); });
  }

  Alphabet alphabet;
  std::string got;
};

TEST_F(VaricodeTrellisTest, RefusesAShallowDepthAndATableWithoutWords) {
  EXPECT_THROW(Make(1), std::invalid_argument);
  EXPECT_THROW(VaricodeTrellis(Alphabet{}, {}, nullptr), std::invalid_argument);
}

TEST_F(VaricodeTrellisTest, CleanSymbolsGiveTheTextAndTheSteadyTailNothing) {
  auto t = Make();
  EXPECT_EQ(Decode(t, Metrics("the quick brown fox 73\n")), "the quick brown fox 73\n");
}

// True when hard symbols read as whole code words of the table, each with its gap.
bool ReadsAsCodeWords(const Alphabet& alphabet, const std::vector<float>& m) {
  std::string bits;
  for (size_t k = 1; k < m.size(); ++k) bits += (m[k] >= 0) == (m[k - 1] >= 0) ? '1' : '0';
  std::vector<std::string> words;
  for (const uint16_t w : alphabet.VaricodeEncode) {
    std::string code;
    SendVaricodeWord(w, [&](bool steady) { code += steady ? '1' : '0'; });
    words.push_back(code.substr(0, code.size() - 2));
  }
  size_t at = 0;
  while (at < bits.size()) {
    if (bits[at] == '0') {
      ++at;
      continue;
    }
    size_t end = bits.find("00", at);
    if (end == std::string::npos) end = bits.size();
    const std::string code = bits.substr(at, end - at);
    // The steady tail after the text is a run of 1s longer than any code.
    if (end == bits.size() && code.find('0') == std::string::npos && code.size() > 10) return true;
    if (std::find(words.begin(), words.end(), code) == words.end()) return false;
    at = end;
  }
  return true;
}

// A weak symbol misread inside a character turns two bits read symbol against
// symbol; where that leaves no code word of the table, the trellis gives the
// character back. (Where the misread is itself a valid text, it is the likelier one.)
TEST_F(VaricodeTrellisTest, ASymbolMisreadIntoNoCodeWordGivesTheCharacterBack) {
  const std::string text = "kavel 73";
  const auto clean = Metrics(text);
  auto t = Make();
  int corrected = 0;
  for (size_t k = 21; k + 40 < clean.size(); ++k) {
    auto m = clean;
    m[k] = -0.5f * m[k];
    if (ReadsAsCodeWords(alphabet, m)) continue;
    EXPECT_EQ(Decode(t, m), text) << "symbol " << k;
    ++corrected;
  }
  EXPECT_GE(corrected, 10);
}

TEST_F(VaricodeTrellisTest, UnevenChunksAndResetReadAsOneFreshRun) {
  auto m = Metrics("chunks of any size\n");
  for (size_t k = 0; k < m.size(); k += 3) m[k] *= 0.3f + 0.1f * static_cast<float>(k % 5);
  auto whole = Make();
  const std::string expected = Decode(whole, m);
  auto chunked = Make();
  got.clear();
  for (size_t at = 0, n = 1; at < m.size(); at += n, n = n % 9 + 1) {
    n = std::min(n, m.size() - at);
    chunked.process(std::span(m).subspan(at, n));
  }
  chunked.Flush();
  EXPECT_EQ(got, expected);
  got.clear();
  whole.process(Metrics("noise"));
  whole.reset();
  EXPECT_EQ(Decode(whole, m), expected);
}

// Characters come out within the decision depth of their last symbol.
TEST_F(VaricodeTrellisTest, EachCharacterIsGivenWithinTheDecisionDepth) {
  const auto m = Metrics("delay bound");
  std::vector<std::pair<uint64_t, uint64_t>> when;  // (last symbol, symbols read)
  uint64_t read = 0;
  VaricodeTrellis t(alphabet, {.decision_depth = 12},
                    [&](uint8_t, uint64_t symbol) { when.emplace_back(symbol, read); });
  for (float x : m) {
    ++read;
    t.process(std::span(&x, 1));
  }
  ASSERT_EQ(when.size(), 11u);
  for (const auto& [symbol, at] : when) EXPECT_LE(at - symbol, 11u);
}

}  // namespace
}  // namespace kavel
