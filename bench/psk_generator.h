// An independent BPSK31 band generator for the receive benchmarks and the band
// tests: its own varicode reader and its own modulator, sharing no code with the
// terminal's modem or transmitter. Each station keys its own carrier at its own
// frequency, phase and symbol timing (a fractional start, a small clock error), sends
// a preamble of reversals, its text in varicode with two-zero gaps, and a short steady
// postamble, with the envelope moving between symbols along a half cosine as other
// programs send. White Gaussian noise is added at each station's own SNR.
#pragma once

#include <array>
#include <cmath>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace kavel::bench {

using Varicode = std::array<std::string, 128>;

// Reads 128 code words, one a line, first bit on the air first (data/alphabet.dat),
// or the three-column reference table (code, name, word), skipping '#' lines.
// False with a reason when the file does not give 128 words of 0s and 1s.
inline bool LoadVaricode(const std::string& path, Varicode* table, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  size_t n = 0;
  for (std::string line; std::getline(in, line) && n < 128;) {
    if (!line.empty() && line[0] == '#') continue;
    std::string word;
    for (size_t i = line.size(); i-- > 0;) {  // the last field of the line
      const char c = line[i];
      if (c == '0' || c == '1') {
        word.insert(word.begin(), c);
      } else if (!word.empty()) {
        break;
      }
    }
    if (word.empty()) continue;
    (*table)[n++] = word;
  }
  if (n != 128) {
    *error = path + " holds " + std::to_string(n) + " code words, not 128";
    return false;
  }
  return true;
}

struct PskStation {
  double freq_hz = 1000;
  double snr_db = 10;        // keyed mean power over the noise in the band's reference width
  std::string text;          // 7-bit characters; others are sent as '?'
  double start_s = 0;        // first instant of the key-down ramp (any fraction of a sample)
  double preamble_s = 1.0;   // reversals before the text
  double postamble_s = 0.5;  // steady carrier after it
  double clock_ppm = 0;      // symbol clock error
  double phase = 0;          // carrier phase at start_s, radians
  double drift_hz_per_s = 0;  // the carrier moves steadily from freq_hz at start_s
};

struct BandSettings {
  double sample_rate = 8000;
  double seconds = 10;
  double reference_hz = 2500;  // the bandwidth an SNR refers to (noise fills rate / 2)
  bool noise = true;
  uint64_t seed = 1;
};

// The symbols a station sends: +1 / -1 carrier phase a symbol (0 off at both ends).
inline std::vector<int> StationSymbols(const PskStation& s, const Varicode& code) {
  std::vector<int> d;
  int phase = 1;
  const auto send = [&](char bit) {
    if (bit == '0') phase = -phase;  // a zero is a reversal
    d.push_back(phase);
  };
  const long pre = std::lround(s.preamble_s * 31.25);
  d.push_back(phase);
  for (long i = 1; i < pre; ++i) send('0');
  for (unsigned char c : s.text) {
    for (char bit : code[c < 128 ? c : '?']) send(bit);
    send('0');
    send('0');
  }
  const long post = std::lround(s.postamble_s * 31.25);
  for (long i = 0; i < post; ++i) send('1');
  return d;
}

// Seconds a station keys, from start_s to the end of its key-up ramp.
inline double StationSeconds(const PskStation& s, const Varicode& code) {
  return static_cast<double>(StationSymbols(s, code).size() + 1) /
         (31.25 * (1 + s.clock_ppm * 1e-6));
}

// One station alone at unit carrier amplitude, added into out (at sample_rate).
inline void AddStation(const PskStation& s, const Varicode& code, double sample_rate, double gain,
                       std::vector<double>& out) {
  const std::vector<int> d = StationSymbols(s, code);
  const double baud = 31.25 * (1 + s.clock_ppm * 1e-6);
  const double w = 2 * std::numbers::pi * s.freq_hz;
  const size_t first = static_cast<size_t>(std::max(0.0, std::ceil(s.start_s * sample_rate)));
  for (size_t n = first; n < out.size(); ++n) {
    const double t = static_cast<double>(n) / sample_rate - s.start_s;
    const double sym = t * baud;
    const size_t k = static_cast<size_t>(sym);
    if (k > d.size()) break;
    const double before = k == 0 ? 0.0 : d[k - 1];
    const double after = k < d.size() ? d[k] : 0.0;
    const double frac = sym - static_cast<double>(k);
    const double envelope =
        0.5 * (before + after) + 0.5 * (before - after) * std::cos(std::numbers::pi * frac);
    const double sweep = std::numbers::pi * s.drift_hz_per_s * t * t;
    out[n] += gain * envelope * std::cos(w * t + sweep + s.phase);
  }
}

// The whole band, scaled so that the loudest sample is 0.9 of full scale. When
// keydown_db is given it gets each station's key-down carrier power over the noise in
// the reference width (the other common way to state an SNR, about 1.9 dB above the
// keyed mean), in the stations' order.
inline std::vector<float> GenerateBand(const std::vector<PskStation>& stations,
                                       const BandSettings& band, const Varicode& code,
                                       std::vector<double>* keydown_db = nullptr,
                                       const std::vector<double>* extra = nullptr) {
  const size_t n = static_cast<size_t>(band.seconds * band.sample_rate);
  std::vector<double> sum(n, 0.0);
  constexpr double kNoisePower = 1.0;  // over the whole of sample_rate / 2
  const double reference_noise = kNoisePower * band.reference_hz / (band.sample_rate / 2);
  for (const auto& s : stations) {
    // Scale each station by its own keyed mean power, measured on the station alone.
    std::vector<double> alone(n, 0.0);
    AddStation(s, code, band.sample_rate, 1.0, alone);
    double power = 0;
    size_t keyed = 0;
    for (double v : alone) {
      power += v * v;
      keyed += v != 0.0;
    }
    if (keyed == 0) {
      if (keydown_db != nullptr) keydown_db->push_back(0);
      continue;
    }
    power /= static_cast<double>(keyed);
    const double gain = std::sqrt(reference_noise * std::pow(10.0, s.snr_db / 10) / power);
    if (keydown_db != nullptr)
      keydown_db->push_back(10 * std::log10(gain * gain / 2 / reference_noise));
    for (size_t i = 0; i < n; ++i) sum[i] += gain * alone[i];
  }
  // Other signals, already at their level against unit noise power.
  if (extra != nullptr)
    for (size_t i = 0; i < std::min(n, extra->size()); ++i) sum[i] += (*extra)[i];
  if (band.noise) {
    std::mt19937_64 rng(band.seed);
    std::normal_distribution<double> gauss(0.0, std::sqrt(kNoisePower));
    for (double& v : sum) v += gauss(rng);
  }
  double peak = 0;
  for (double v : sum) peak = std::max(peak, std::fabs(v));
  const double scale = peak > 0 ? 0.9 / peak : 1.0;
  std::vector<float> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(sum[i] * scale);
  return out;
}

}  // namespace kavel::bench
