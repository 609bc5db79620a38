// Carrier detect by the signal detector beside the modem, against the receiver's
// own rules alone (--modem serial with a box, and this terminal before the detector):
// transmissions from the independent generator (bench/psk_generator.h), received by
// the whole terminal (OfflineTerminal, AFC on).
//
//   catch:  1 s preamble at random timing and phase, the carrier 1.5, 4 or 10 Hz off;
//           caught = carrier detect on by the end of the preamble and 4 symbols more;
//           beside it an ideal detector (the matched pulse at the exact centres, the
//           18-reversal rule, the offset still in).
//   join:   a station listened to mid-over (it keyed up 5 s before): the CER of the
//           text that starts 2 s or more after listening starts.
//   close:  a +10 dB over that stops without a postamble, then 60 s of noise:
//           characters printed after the carrier stopped.
//   quiet:  a minute of noise, of a steady carrier, of Morse, of RTTY: characters
//           printed and carrier-detect openings.
//
// SNR here is the key-down carrier's power over the noise in 2500 Hz (about 1.9 dB
// above timing_sweep's keyed mean power in 3000 Hz).
//
// usage: carrier_sense [--runs N] [--workers N] [--alphabet PATH] [catch|join|close|quiet]...
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/offline_terminal.h"
#include "bench/bench_tools.h"
#include "bench/other_modes.h"
#include "bench/psk_generator.h"
#include "terminal/terminal.h"

namespace {

using kavel::bench::Forked;
using kavel::bench::PskStation;
using kavel::bench::Varicode;

constexpr double kRate = 8000.0;
constexpr double kRxHz = 1000.0;
constexpr double kBaud = 31.25;

Varicode g_code;

// A station alone at unit carrier amplitude (key-down power 0.5) plus white noise at
// snr_db of that power in 2500 Hz; `seconds` long.
std::vector<float> Air(const std::vector<PskStation>& stations, double seconds, double snr_db,
                       uint64_t seed) {
  std::vector<double> sum(static_cast<size_t>(seconds * kRate), 0.0);
  for (const PskStation& s : stations) kavel::bench::AddStation(s, g_code, kRate, 1.0, sum);
  const double noise_2500 = 0.5 / std::pow(10.0, snr_db / 10.0);
  std::normal_distribution<double> gauss(0.0, std::sqrt(noise_2500 * 4000.0 / 2500.0));
  std::mt19937_64 rng(seed);
  std::vector<float> out(sum.size());
  for (size_t i = 0; i < sum.size(); ++i) out[i] = static_cast<float>(sum[i] + gauss(rng));
  return out;
}

struct Run {
  std::string text;
  std::vector<std::pair<double, uint8_t>> printed;  // (seconds of audio, character)
  double dcd_first_s = -1;
  int openings = 0;
};

// The terminal over `audio`, noting when each character is printed.
Run Receive(const std::vector<float>& audio, bool sense) {
  Run run;
  kavel::OfflineTerminal terminal;
  kavel::OfflineSettings settings;
  settings.freq_hz = kRxHz;
  settings.afc = true;
  settings.signal_sense = sense;
  std::string error;
  size_t at = 0;
  if (!terminal.Start(
          settings, kavel::bench::BinDir(),
          [&](uint8_t c) {
            run.printed.emplace_back(static_cast<double>(at) / kRate, c);
            run.text.push_back(static_cast<char>(c));
          },
          &error)) {
    std::fprintf(stderr, "carrier_sense: %s\n", error.c_str());
    std::exit(1);
  }
  bool was = false;
  for (; at < audio.size(); at += 16) {
    terminal.Receive(std::span(audio).subspan(at, std::min<size_t>(16, audio.size() - at)));
    const bool on = terminal.terminal().receiver().DcdOn();
    if (on && !was) {
      ++run.openings;
      if (run.dcd_first_s < 0) run.dcd_first_s = static_cast<double>(at + 16) / kRate;
    }
    was = on;
  }
  return run;
}

// Edit distance from `want` to the best-matching end of `got` (a prefix of got is free).
size_t TailDistance(const std::string& want, const std::string& got) {
  std::vector<size_t> prev(got.size() + 1, 0), cur(got.size() + 1);
  for (size_t i = 1; i <= want.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= got.size(); ++j) {
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (want[i - 1] != got[j - 1])});
    }
    std::swap(prev, cur);
  }
  return prev[got.size()];
}

// The best match of `want` against the start of `got`: (errors, characters of got
// used); what follows them in got was printed after the text.
std::pair<size_t, size_t> HeadDistance(const std::string& want, const std::string& got) {
  std::vector<size_t> prev(got.size() + 1), cur(got.size() + 1);
  for (size_t j = 0; j <= got.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= want.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= got.size(); ++j) {
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (want[i - 1] != got[j - 1])});
    }
    std::swap(prev, cur);
  }
  size_t best = 0;
  for (size_t j = 1; j <= got.size(); ++j)
    if (prev[j] < prev[best]) best = j;
  return {prev[best], best};
}

// The ideal detector's catch: matched pulse at each exact centre, mixed at RX.
bool IdealCatch(const std::vector<float>& audio, const PskStation& s, int preamble) {
  std::vector<std::complex<double>> z;
  for (int k = 0; k < preamble; ++k) {
    const double centre = (s.start_s + (k + 1) / kBaud) * kRate;
    z.push_back(kavel::bench::IdealReading(audio, std::lround(centre), kRxHz));
  }
  int reversals = 0;
  for (size_t k = 1; k < z.size(); ++k) {
    reversals = std::real(z[k] * std::conj(z[k - 1])) < 0 ? reversals + 1 : 0;
    if (reversals >= 18) return true;
  }
  return false;
}

void Catch(int runs, int workers) {
  const std::string text = kavel::bench::MakeText(30, 11).substr(0, 30);
  struct Point {
    double off, snr;
  };
  const std::vector<Point> points = {{1.5, -10}, {4, -6}, {4, -8}, {4, -10}, {10, -4},
                                     {10, -6},   {10, -8}, {15, -6}};
  const size_t per = static_cast<size_t>(runs);
  const auto res = Forked(points.size() * per, workers, [&](size_t i) {
    const Point& p = points[i / per];
    std::mt19937_64 rng(1000 + i);
    PskStation s;
    s.freq_hz = kRxHz + p.off;
    s.text = text;
    s.start_s = 0.5 + std::uniform_real_distribution<double>(0, 1 / kBaud)(rng);
    s.phase = std::uniform_real_distribution<double>(0, 2 * std::numbers::pi)(rng);
    s.preamble_s = 1.0;
    const double end = s.start_s + kavel::bench::StationSeconds(s, g_code);
    const auto audio = Air({s}, end + 1.5, p.snr, rng());
    const double caught_by = s.start_s + (32 + 4) / kBaud;
    std::vector<double> v;
    for (bool sense : {false, true}) {
      const Run r = Receive(audio, sense);
      v.push_back(r.dcd_first_s >= 0 && r.dcd_first_s <= caught_by);
      v.push_back(static_cast<double>(kavel::bench::EditDistance(text, r.text)));
    }
    v.push_back(IdealCatch(audio, s, 32));
    return v;
  });
  std::printf(
      "catch: 1 s preamble, %zu characters, random timing and phase, AFC on, %d runs a point\n\n",
      text.size(), runs);
  std::printf(
      "| offset | SNR (key-down, 2500 Hz) | rules alone: caught | CER | with the detector: caught | "
      "CER | ideal detector: caught |\n|---:|---:|---:|---:|---:|---:|---:|\n");
  for (size_t p = 0; p < points.size(); ++p) {
    double c0 = 0, e0 = 0, c1 = 0, e1 = 0, ci = 0;
    for (size_t k = 0; k < per; ++k) {
      const auto& v = res[p * per + k];
      c0 += v[0], e0 += v[1], c1 += v[2], e1 += v[3], ci += v[4];
    }
    const double chars = static_cast<double>(text.size() * per);
    std::printf("| %.1f Hz | %+.0f dB | %.0f / %d | %.1f %% | %.0f / %d | %.1f %% | %.0f / %d |\n",
                points[p].off, points[p].snr, c0, runs, 100 * e0 / chars, c1, runs,
                100 * e1 / chars, ci, runs);
  }
}

void Join(int runs, int workers) {
  const std::string text = kavel::bench::MakeText(200, 23);
  const std::vector<double> snrs = {10, 0, -4};
  const size_t per = static_cast<size_t>(runs);
  const auto res = Forked(snrs.size() * per, workers, [&](size_t i) {
    std::mt19937_64 rng(5000 + i);
    PskStation s;
    s.freq_hz = kRxHz + std::uniform_real_distribution<double>(-0.5, 0.5)(rng);
    s.text = text;
    s.start_s = -5.0 - std::uniform_real_distribution<double>(0, 1)(rng);
    s.phase = std::uniform_real_distribution<double>(0, 2 * std::numbers::pi)(rng);
    s.postamble_s = 0.5;
    const double seconds = s.start_s + kavel::bench::StationSeconds(s, g_code) + 2;
    const auto audio = Air({s}, seconds, snrs[i / per], rng());
    // The text that starts at 2 s or later: the first character whose first symbol does.
    const auto symbols_before = [&](size_t chars) {
      long n = std::lround(s.preamble_s * kBaud);
      for (size_t c = 0; c < chars; ++c) n += static_cast<long>(g_code[text[c] & 127].size()) + 2;
      return n;
    };
    size_t from = 0;
    while (from < text.size() && s.start_s + symbols_before(from) / kBaud < 2.0) ++from;
    const std::string want = text.substr(from);
    std::vector<double> v{static_cast<double>(want.size())};
    for (bool sense : {false, true}) {
      const Run r = Receive(audio, sense);
      v.push_back(r.text.empty() ? static_cast<double>(want.size())
                                 : static_cast<double>(TailDistance(want, r.text)));
      v.push_back(r.dcd_first_s);
    }
    return v;
  });
  std::printf(
      "join: a station heard from 5 to 6 s into its over, %d runs a point; CER of the text "
      "from 2 s on\n\n",
      runs);
  std::printf(
      "| SNR (key-down, 2500 Hz) | rules alone: CER | first carrier detect | with the detector: "
      "CER | first carrier detect |\n|---:|---:|---:|---:|---:|\n");
  for (size_t p = 0; p < snrs.size(); ++p) {
    double n = 0, e0 = 0, e1 = 0, d0 = 0, d1 = 0;
    int n0 = 0, n1 = 0;
    for (size_t k = 0; k < per; ++k) {
      const auto& v = res[p * per + k];
      n += v[0], e0 += v[1], e1 += v[3];
      if (v[2] >= 0) d0 += v[2], ++n0;
      if (v[4] >= 0) d1 += v[4], ++n1;
    }
    auto when = [](double sum, int count) {
      char b[32];
      if (count == 0) return std::string("never");
      std::snprintf(b, sizeof b, "%.2f s (%d runs)", sum / count, count);
      return std::string(b);
    };
    std::printf("| %+.0f dB | %.2f %% | %s | %.2f %% | %s |\n", snrs[p], 100 * e0 / n,
                when(d0, n0).c_str(), 100 * e1 / n, when(d1, n1).c_str());
  }
}

void Close(int runs, int workers) {
  const size_t per = static_cast<size_t>(runs);
  const auto res = Forked(per, workers, [&](size_t i) {
    std::mt19937_64 rng(9000 + i);
    PskStation s;
    s.freq_hz = kRxHz + std::uniform_real_distribution<double>(-1, 1)(rng);
    s.text = kavel::bench::MakeText(40, 5 + static_cast<unsigned>(i)).substr(0, 40);
    s.start_s = 0.5 + std::uniform_real_distribution<double>(0, 1 / kBaud)(rng);
    s.phase = std::uniform_real_distribution<double>(0, 2 * std::numbers::pi)(rng);
    s.postamble_s = 0;
    const double end = s.start_s + kavel::bench::StationSeconds(s, g_code);
    const auto audio = Air({s}, end + 60, 10, rng());
    std::vector<double> v;
    for (bool sense : {false, true}) {
      const Run r = Receive(audio, sense);
      const auto [errors, used] = HeadDistance(s.text, r.text);
      v.push_back(static_cast<double>(r.text.size() - used));
      v.push_back(static_cast<double>(errors));
    }
    return v;
  });
  std::printf(
      "close: a +10 dB over of 40 characters ends without a postamble; 60 s of noise follow; "
      "%d runs\n\n",
      runs);
  std::printf(
      "| | characters printed in the 60 s after (mean) | worst run | errors in the over's text "
      "(mean) |\n|---|---:|---:|---:|\n");
  for (int sense = 0; sense < 2; ++sense) {
    double sum = 0, worst = 0, lost = 0;
    for (const auto& v : res) {
      sum += v[2 * sense];
      worst = std::max(worst, v[2 * sense]);
      lost += v[2 * sense + 1];
    }
    std::printf("| %s | %.1f | %.0f | %.1f |\n", sense ? "with the detector" : "rules alone",
                sum / runs, worst, lost / runs);
  }
}

// Morse at 20 wpm: a dot 60 ms, raised-cosine edges of 5 ms.
std::vector<float> Morse(double seconds, double snr_db, uint64_t seed) {
  const char* code[] = {"-.-.", "--.-", "", "-..", ".", "", ".--.", ".-", "...--", "-.-",
                        ".-.", "-.-", ""};
  std::vector<int> keyed;  // per dot length: 1 on, 0 off
  while (keyed.size() * 480 < seconds * kRate) {
    for (const char* letter : code) {
      if (*letter == '\0') {
        keyed.insert(keyed.end(), 4, 0);
        continue;
      }
      for (const char* e = letter; *e; ++e) {
        keyed.insert(keyed.end(), *e == '.' ? 1 : 3, 1);
        keyed.push_back(0);
      }
      keyed.insert(keyed.end(), 2, 0);
    }
  }
  const size_t n = static_cast<size_t>(seconds * kRate);
  std::vector<double> env(n, 0.0);
  for (size_t i = 0; i < n; ++i) env[i] = keyed[i / 480];
  std::vector<double> smooth(n, 0.0);
  const int edge = 40;
  for (size_t i = 0; i < n; ++i) {
    double acc = 0;
    for (int k = -edge; k <= edge; ++k) {
      const long j = static_cast<long>(i) + k;
      if (j >= 0 && j < static_cast<long>(n)) acc += env[static_cast<size_t>(j)];
    }
    smooth[i] = acc / (2 * edge + 1);
  }
  const double noise_2500 = 0.5 / std::pow(10.0, snr_db / 10.0);
  std::normal_distribution<double> gauss(0.0, std::sqrt(noise_2500 * 4000.0 / 2500.0));
  std::mt19937_64 rng(seed);
  std::vector<float> out(n);
  for (size_t i = 0; i < n; ++i)
    out[i] = static_cast<float>(smooth[i] * std::cos(2 * std::numbers::pi * kRxHz * i / kRate) +
                                gauss(rng));
  return out;
}

std::vector<float> Carrier(double seconds, double off_hz, double snr_db, uint64_t seed) {
  std::vector<float> noise = Air({}, seconds, snr_db, seed);
  for (size_t i = 0; i < noise.size(); ++i)
    noise[i] += static_cast<float>(std::cos(2 * std::numbers::pi * (kRxHz + off_hz) * i / kRate));
  return noise;
}

// RTTY (45.45 Bd, 170 Hz shift) from bench/other_modes.h, centred at RX + off_hz.
std::vector<float> Rtty(double seconds, double off_hz, double snr_db, uint64_t seed) {
  kavel::bench::OtherSignal r;
  r.mode = kavel::bench::OtherMode::kRtty;
  r.centre_hz = kRxHz + off_hz;
  r.snr_db = snr_db;
  r.seconds = seconds;
  r.seed = static_cast<unsigned>(seed);
  std::vector<double> sum(static_cast<size_t>(seconds * kRate), 0.0);
  kavel::bench::AddOther(r, kRate, sum);
  // other_modes.h counts its SNR against unit noise power over the 4000 Hz band.
  std::normal_distribution<double> gauss(0.0, 1.0);
  std::mt19937_64 rng(seed);
  std::vector<float> out(sum.size());
  for (size_t i = 0; i < sum.size(); ++i) out[i] = static_cast<float>(sum[i] + gauss(rng));
  return out;
}

void Quiet(int runs, int workers) {
  struct Kind {
    const char* name;
    std::function<std::vector<float>(uint64_t)> make;
  };
  const std::vector<Kind> kinds = {
      {"noise", [](uint64_t s) { return Air({}, 60, 0, s); }},
      {"steady carrier, +10 dB", [](uint64_t s) { return Carrier(60, 0.3, 10, s); }},
      {"steady carrier, 0 dB", [](uint64_t s) { return Carrier(60, 2, 0, s); }},
      {"Morse, +10 dB", [](uint64_t s) { return Morse(60, 10, s); }},
      {"Morse, 0 dB", [](uint64_t s) { return Morse(60, 0, s); }},
      {"RTTY centred on RX, +10 dB", [](uint64_t s) { return Rtty(60, 0, 10, s); }},
      {"RTTY with its space on RX, +10 dB", [](uint64_t s) { return Rtty(60, 85, 10, s); }},
  };
  const size_t per = static_cast<size_t>(runs);
  const auto res = Forked(kinds.size() * per, workers, [&](size_t i) {
    const auto audio = kinds[i / per].make(300 + i);
    std::vector<double> v;
    for (bool sense : {false, true}) {
      const Run r = Receive(audio, sense);
      v.push_back(static_cast<double>(r.text.size()));
      v.push_back(r.openings);
    }
    return v;
  });
  std::printf("quiet: a minute of each, AFC on, %d minutes each\n\n", runs);
  std::printf(
      "| audio | rules alone: characters a minute | openings a minute | with the detector: "
      "characters a minute | openings a minute |\n|---|---:|---:|---:|---:|\n");
  for (size_t k = 0; k < kinds.size(); ++k) {
    double s[4] = {};
    for (size_t j = 0; j < per; ++j)
      for (int m = 0; m < 4; ++m) s[m] += res[k * per + j][static_cast<size_t>(m)];
    std::printf("| %s | %.1f | %.2f | %.1f | %.2f |\n", kinds[k].name, s[0] / runs, s[1] / runs,
                s[2] / runs, s[3] / runs);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 32;
  int workers = 6;
  std::string alphabet = "/work/shared/varicode-reference.txt";
  std::vector<std::string> what;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (a == "--workers" && i + 1 < argc) {
      workers = std::atoi(argv[++i]);
    } else if (a == "--alphabet" && i + 1 < argc) {
      alphabet = argv[++i];
    } else {
      what.push_back(a);
    }
  }
  std::string error;
  if (!kavel::bench::LoadVaricode(alphabet, &g_code, &error)) {
    std::fprintf(stderr, "carrier_sense: %s\n", error.c_str());
    return 1;
  }
  if (what.empty()) what = {"catch", "join", "close", "quiet"};
  for (const std::string& w : what) {
    if (w == "catch") Catch(runs, workers);
    if (w == "join") Join(runs, workers);
    if (w == "close") Close(runs, workers);
    if (w == "quiet") Quiet(std::max(1, runs / 4), workers);
    std::printf("\n");
  }
  return 0;
}
