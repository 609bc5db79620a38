// Signals that are not BPSK31, for the band's rejection benchmarks and tests: RTTY
// (45.45 baud, 170 Hz shift), 75 baud FSK (also 170 Hz), Morse at 20 words a minute,
// steady carriers and wideband bursts. Each is made here from first principles (random
// bits with start and stop framing for the FSK modes, a phase-continuous tone between
// mark and space; Morse keyed with 5 ms ramps), added to a buffer at a stated power
// against the generator's unit noise: SNR is its key-down power over the noise in 2500
// Hz, the same reference as the PSK stations' key-down column.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace kavel::bench {

enum class OtherMode { kRtty, kFsk75, kMorse, kCarrier, kBurst };

struct OtherSignal {
  OtherMode mode = OtherMode::kRtty;
  double centre_hz = 1000;  // midway between mark and space for FSK
  double snr_db = 10;       // key-down power over the noise in 2500 Hz
  double start_s = 0;
  double seconds = 60;
  unsigned seed = 1;
};

// The amplitude of a sine of snr_db over unit noise power spread over 4000 Hz, noise
// counted in 2500 Hz.
inline double SineAmplitude(double snr_db) {
  const double noise_in_ref = 2500.0 / 4000.0;
  return std::sqrt(2 * noise_in_ref * std::pow(10.0, snr_db / 10));
}

inline void AddOther(const OtherSignal& s, double sample_rate, std::vector<double>& out) {
  std::mt19937 rng(s.seed);
  const double a = SineAmplitude(s.snr_db);
  const size_t first = static_cast<size_t>(std::max(0.0, s.start_s * sample_rate));
  const size_t last =
      std::min(out.size(), static_cast<size_t>((s.start_s + s.seconds) * sample_rate));
  double phase = std::uniform_real_distribution<double>(0, 6.28)(rng);
  switch (s.mode) {
    case OtherMode::kRtty:
    case OtherMode::kFsk75: {
      // Five data bits between a start bit (space) and 1.5 stop bits (mark) for RTTY,
      // eight bits and one stop bit for the 75 baud mode; random characters back to back.
      const double baud = s.mode == OtherMode::kRtty ? 45.45 : 75.0;
      const int data_bits = s.mode == OtherMode::kRtty ? 5 : 8;
      const double stop = s.mode == OtherMode::kRtty ? 1.5 : 1.0;
      std::vector<std::pair<double, bool>> bits;  // (length in bits, mark)
      double t_bits = 0;
      const double total_bits = s.seconds * baud;
      while (t_bits < total_bits) {
        bits.push_back({1, false});
        for (int b = 0; b < data_bits; ++b) bits.push_back({1, (rng() & 1) != 0});
        bits.push_back({stop, true});
        t_bits += 1 + data_bits + stop;
      }
      size_t at = 0;
      double bit_end = bits.empty() ? 0 : bits[0].first;
      for (size_t n = first; n < last; ++n) {
        const double t = static_cast<double>(n - first) / sample_rate * baud;
        while (t >= bit_end && at + 1 < bits.size()) bit_end += bits[++at].first;
        const double hz = s.centre_hz + (bits[at].second ? 85.0 : -85.0);
        phase += 2 * std::numbers::pi * hz / sample_rate;
        out[n] += a * std::cos(phase);
      }
      break;
    }
    case OtherMode::kMorse: {
      // 20 words a minute: a dot of 60 ms; random letters of one to four elements.
      const double dot = 0.06;
      std::vector<std::pair<double, bool>> keying;  // (seconds, on)
      double t = 0;
      while (t < s.seconds) {
        const int elements = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < elements; ++e) {
          const double on = (rng() & 1) ? 3 * dot : dot;
          keying.push_back({on, true});
          keying.push_back({dot, false});
          t += on + dot;
        }
        keying.push_back({(rng() % 3 == 0) ? 6 * dot : 2 * dot, false});
        t += keying.back().first;
      }
      size_t at = 0;
      double edge = keying.empty() ? 0 : keying[0].first, since = 0;
      double env = 0;
      const double ramp = 1.0 / (0.005 * sample_rate);
      for (size_t n = first; n < last; ++n) {
        since = static_cast<double>(n - first) / sample_rate;
        while (since >= edge && at + 1 < keying.size()) edge += keying[++at].first;
        env = std::clamp(env + (keying[at].second ? ramp : -ramp), 0.0, 1.0);
        phase += 2 * std::numbers::pi * s.centre_hz / sample_rate;
        out[n] += a * env * std::cos(phase);
      }
      break;
    }
    case OtherMode::kCarrier:
      for (size_t n = first; n < last; ++n) {
        phase += 2 * std::numbers::pi * s.centre_hz / sample_rate;
        out[n] += a * std::cos(phase);
      }
      break;
    case OtherMode::kBurst: {
      // Wideband noise 400 Hz wide around the centre, on for 0.2..2 s and off for as
      // long, again and again.
      std::normal_distribution<double> gauss(0, 1);
      double on_left = 0, off_left = 0;
      double i_state = 0, q_state = 0;
      const double pole = std::exp(-2 * std::numbers::pi * 200 / sample_rate);
      // Each branch's variance is 1 / (1 - pole^2); the pair mixed up carries a^2 / 2.
      const double gain = std::sqrt(a * a / 2 * (1 - pole * pole));
      for (size_t n = first; n < last; ++n) {
        if (on_left <= 0 && off_left <= 0) {
          on_left = 0.2 + 1.8 * std::uniform_real_distribution<double>(0, 1)(rng);
          off_left = on_left;
        }
        i_state = pole * i_state + gauss(rng);
        q_state = pole * q_state + gauss(rng);
        phase += 2 * std::numbers::pi * s.centre_hz / sample_rate;
        const double v = gain * (i_state * std::cos(phase) - q_state * std::sin(phase));
        if (on_left > 0) {
          out[n] += v;
          on_left -= 1 / sample_rate;
        } else {
          off_left -= 1 / sample_rate;
        }
      }
      break;
    }
  }
}

inline const char* OtherModeName(OtherMode m) {
  switch (m) {
    case OtherMode::kRtty: return "rtty";
    case OtherMode::kFsk75: return "fsk75";
    case OtherMode::kMorse: return "morse";
    case OtherMode::kCarrier: return "carrier";
    case OtherMode::kBurst: return "burst";
  }
  return "?";
}

}  // namespace kavel::bench
