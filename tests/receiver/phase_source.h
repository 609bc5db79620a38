// Phase samples for a known text, as the modem would send them: the text is turned
// into received bits (varicode from the alphabet file's own lines, or the ASCII
// framing), the bits into symbols (1 steady, 0 a half-turn reversal), and each
// symbol into 16 phase bytes with bit 0 clear. Noise and drift are optional and
// come from a fixed seed, so every run sees the same samples.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace kavel::testing {

// Received bits (true = steady) for text in varicode, from the lines of an
// alphabet file; each character is followed by its two separating 0 bits.
inline std::vector<bool> VaricodeBits(const std::string& alphabet_file, const std::string& text) {
  std::vector<std::string> codes;
  std::istringstream in(alphabet_file);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    codes.push_back(line);
  }
  std::vector<bool> bits;
  for (char ch : text) {
    for (char b : codes.at(static_cast<uint8_t>(ch))) bits.push_back(b == '1');
    bits.push_back(false);
    bits.push_back(false);
  }
  return bits;
}

// Received bits for text in the ASCII framing: a steady start symbol, seven data
// bits least significant first with 1 sent as a reversal, and a reversal as stop.
inline std::vector<bool> AsciiBits(const std::string& text) {
  std::vector<bool> bits;
  for (char ch : text) {
    bits.push_back(true);
    for (int i = 0; i < 7; ++i) bits.push_back(((static_cast<uint8_t>(ch) >> i) & 1) == 0);
    bits.push_back(false);
  }
  return bits;
}

struct PhaseSourceOptions {
  int lead_in_samples = 0;       // samples of the starting phase before the first symbol
  double start_phase = 0;        // phase units
  double noise_units = 0;        // each sample moved by up to this much, uniformly
  double drift_per_sample = 0;   // phase units added per sample (a frequency offset)
  bool smear_reversals = false;  // samples at a reversal, near zero amplitude, are random
  unsigned seed = 1;
};

class PhaseSource {
 public:
  explicit PhaseSource(const PhaseSourceOptions& options)
      : options_(options), phase_(options.start_phase), random_(options.seed) {
    for (int i = 0; i < options_.lead_in_samples; ++i) Emit();
  }

  void Bits(const std::vector<bool>& bits) {
    for (bool b : bits) Symbol(b);
  }
  void Reversals(int count) {
    for (int i = 0; i < count; ++i) Symbol(false);
  }
  void Steady(int count) {
    for (int i = 0; i < count; ++i) Symbol(true);
  }
  // One symbol: a 0 bit turns the phase by half a turn first. With smearing, the
  // two samples either side of the turn, where the amplitude passes through zero,
  // get random phases.
  void Symbol(bool steady) {
    const bool smear = !steady && options_.smear_reversals;
    if (smear && !samples_.empty()) samples_.back() = RandomPhase();
    if (!steady) phase_ += 128;
    for (int i = 0; i < 16; ++i) Emit(smear && i == 0);
  }

  const std::vector<uint8_t>& samples() const { return samples_; }

 private:
  void Emit(bool random_phase = false) {
    phase_ += options_.drift_per_sample;
    double shown = phase_;
    if (random_phase) {
      samples_.push_back(RandomPhase());
      return;
    }
    if (options_.noise_units > 0) {
      std::uniform_real_distribution<double> noise(-options_.noise_units, options_.noise_units);
      shown += noise(random_);
    }
    const long whole = std::lround(shown);
    samples_.push_back(static_cast<uint8_t>(((whole % 256) + 256) % 256) & 0xFE);
  }

  uint8_t RandomPhase() {
    return static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 127)(random_) * 2);
  }

  PhaseSourceOptions options_;
  double phase_;
  std::mt19937 random_;
  std::vector<uint8_t> samples_;
};

}  // namespace kavel::testing
