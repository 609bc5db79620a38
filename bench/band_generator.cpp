// Writes a band of BPSK31 stations for the band benchmarks (the finder now, the
// all-stations decoder later): eight stations between 300 and 2700 Hz, 340 Hz apart,
// at -6 to +10 dB, and a pair 40 Hz apart at equal level, from the independent
// generator in psk_generator.h (its own varicode reader and modulator). Each station
// has its own text, start (random symbol timing), carrier a few hertz off a round
// frequency, clock error and phase, and a one-second preamble. SNR is keyed mean power
// over the noise in 2500 Hz, as in the sensitivity benchmark. --noise-only writes the
// noise alone (for counting false stations).
//
// The truth file has one line per station, in order of frequency:
//   freq_hz=1003.237 snr_db=-6.0 start_s=1.234 clock_ppm=12.3 text=cq cq de k1abc\n...
// with "\n" for a line end and "\\" for a backslash in the text.
//
// Other layouts: --stations N [--spacing HZ] puts N stations SPACING apart from 300 Hz
// (carriers within 1 Hz of the grid) at -3..+10 dB, --late K of them keying up only
// between 20 s and half-way; --pairs GAP puts pairs of 0 dB stations GAP apart, 150 Hz
// between pairs; --other MODE (rtty, fsk75, morse, carrier, burst) [--count N] puts N
// signals of that mode 300 Hz apart at 0..+20 dB and no PSK station at all (the truth
// file is then empty). --keydown DB sets every station's key-down power over the noise
// in 2500 Hz to DB instead of its keyed mean (for the pairs: 0 dB key-down).
//
// usage: band_generator [--seconds S] [--seed N] [--no-pair] [--noise-only] [--alphabet FILE]
//        [--stations N [--spacing HZ] [--late K] | --pairs GAP | --other MODE [--count N]]
//        [--keydown DB]
//        OUT.wav TRUTH.txt
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_tools.h"
#include "bench/other_modes.h"
#include "bench/psk_generator.h"
#include "modem/wav_file.h"

namespace {

using namespace kavel;

std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

int Usage() {
  std::fprintf(
      stderr,
      "usage: band_generator [--seconds S] [--seed N] [--no-pair] [--noise-only] [--alphabet FILE]\n"
      "       [--stations N [--spacing HZ] [--late K] | --pairs GAP | --other MODE [--count N]]\n"
      "       [--keydown DB] OUT.wav TRUTH.txt\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 60;
  unsigned seed = 1;
  bool pair = true;
  bool noise_only = false;
  std::string alphabet = bench::BinDir() + "/alphabet.dat";
  int many = 0, late = 0, count = 4;
  double spacing = 40, pair_gap = 0, keydown_level = 0;
  bool keydown_given = false;
  std::string other;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (a == "--seed" && i + 1 < argc) {
      seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else if (a == "--no-pair") {
      pair = false;
    } else if (a == "--noise-only") {
      noise_only = true;
    } else if (a == "--stations" && i + 1 < argc) {
      many = std::atoi(argv[++i]);
    } else if (a == "--spacing" && i + 1 < argc) {
      spacing = std::atof(argv[++i]);
    } else if (a == "--late" && i + 1 < argc) {
      late = std::atoi(argv[++i]);
    } else if (a == "--pairs" && i + 1 < argc) {
      pair_gap = std::atof(argv[++i]);
    } else if (a == "--keydown" && i + 1 < argc) {
      keydown_level = std::atof(argv[++i]);
      keydown_given = true;
    } else if (a == "--other" && i + 1 < argc) {
      other = argv[++i];
    } else if (a == "--count" && i + 1 < argc) {
      count = std::atoi(argv[++i]);
    } else if (a == "--alphabet" && i + 1 < argc) {
      alphabet = argv[++i];
    } else if (!a.empty() && a[0] != '-') {
      files.push_back(a);
    } else {
      return Usage();
    }
  }
  if (files.size() != 2 || !(seconds >= 10 && seconds <= 3600)) return Usage();

  bench::Varicode code;
  std::string error;
  if (!bench::LoadVaricode(alphabet, &code, &error)) {
    std::fprintf(stderr, "band_generator: %s\n", error.c_str());
    return 1;
  }
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> offset(-3, 3), start(0, 3), ppm(-50, 50),
      phase(0, 6.2831853);
  struct Plan {
    double hz;
    double snr;
  };
  std::vector<Plan> plans;
  // -6 to +10 dB in equal steps, dealt out over the band in a shuffled order.
  std::vector<double> snrs;
  for (int i = 0; i < 8; ++i) snrs.push_back(-6 + 16.0 * i / 7);
  std::shuffle(snrs.begin(), snrs.end(), rng);
  // 303..2697 Hz, so that with their offsets all stay inside 300..2700 Hz.
  for (int i = 0; i < 8; ++i) plans.push_back({303 + 2394.0 * i / 7, snrs[static_cast<size_t>(i)]});
  if (pair) {
    plans.push_back({1815, 3});  // between the stations near 1671 and 2013 Hz
    plans.push_back({1855, 3});
  }
  double offset_hz = 3;
  if (many > 0) {
    plans.clear();
    offset_hz = 1;
    std::vector<double> levels;
    for (int i = 0; i < many; ++i) levels.push_back(-3 + 13.0 * (i % 14) / 13);
    std::shuffle(levels.begin(), levels.end(), rng);
    for (int i = 0; i < many; ++i) plans.push_back({300 + spacing * i, levels[static_cast<size_t>(i)]});
  } else if (pair_gap > 0) {
    plans.clear();
    offset_hz = 1;
    for (double hz = 300; hz + pair_gap <= 2750; hz += pair_gap + 150) {
      plans.push_back({hz, 0});
      plans.push_back({hz + pair_gap, 0});
    }
  }
  std::vector<double> extra;
  if (!other.empty()) {
    plans.clear();
    bench::OtherMode mode;
    if (other == "rtty") {
      mode = bench::OtherMode::kRtty;
    } else if (other == "fsk75") {
      mode = bench::OtherMode::kFsk75;
    } else if (other == "morse") {
      mode = bench::OtherMode::kMorse;
    } else if (other == "carrier") {
      mode = bench::OtherMode::kCarrier;
    } else if (other == "burst") {
      mode = bench::OtherMode::kBurst;
    } else {
      return Usage();
    }
    extra.assign(static_cast<size_t>(seconds * 8000), 0.0);
    for (int i = 0; i < count; ++i) {
      bench::OtherSignal o;
      o.mode = mode;
      o.centre_hz = 500 + 300.0 * i + offset(rng);
      o.snr_db = count > 1 ? 20.0 * i / (count - 1) : 10;
      o.seconds = seconds;
      o.seed = seed * 31 + static_cast<unsigned>(i);
      bench::AddOther(o, 8000, extra);
    }
  }
  std::uniform_real_distribution<double> grid_offset(-offset_hz, offset_hz),
      late_start(20, std::max(21.0, seconds / 2));
  std::vector<bench::PskStation> stations;
  if (noise_only) plans.clear();
  for (size_t i = 0; i < plans.size(); ++i) {
    bench::PskStation s;
    s.freq_hz = plans[i].hz + grid_offset(rng);
    s.snr_db = plans[i].snr;
    s.start_s = start(rng);
    // Every few stations one keys up late, when the others have long had channels.
    if (late > 0 && static_cast<int>(i) % std::max(1, static_cast<int>(plans.size()) / late) == 0 &&
        static_cast<int>(i) / std::max(1, static_cast<int>(plans.size()) / late) < late)
      s.start_s = late_start(rng);
    s.clock_ppm = ppm(rng);
    s.phase = phase(rng);
    // A text that keeps the station on until a second before the end.
    std::string text =
        bench::MakeText(static_cast<size_t>(seconds * 4), seed * 100 + static_cast<unsigned>(i));
    s.text = text;
    while (!s.text.empty() && s.start_s + bench::StationSeconds(s, code) > seconds - 1) {
      s.text.resize(s.text.size() * 9 / 10);
    }
    // Let the text end on a whole word.
    const size_t cut = s.text.find_last_of(" \n");
    if (cut != std::string::npos) s.text.resize(cut);
    stations.push_back(s);
  }
  std::vector<double> keydown;
  auto audio = bench::GenerateBand(stations, {.seconds = seconds, .seed = seed}, code, &keydown,
                                   extra.empty() ? nullptr : &extra);
  if (keydown_given) {
    // Each station set by its key-down power instead: its keyed mean is moved by what
    // this text puts between the two, and the band made again with the same noise.
    for (size_t i = 0; i < stations.size(); ++i)
      stations[i].snr_db += keydown_level - keydown[i];
    keydown.clear();
    audio = bench::GenerateBand(stations, {.seconds = seconds, .seed = seed}, code, &keydown,
                                extra.empty() ? nullptr : &extra);
  }
  std::vector<std::pair<bench::PskStation, double>> listed;
  for (size_t i = 0; i < stations.size(); ++i) listed.push_back({stations[i], keydown[i]});
  if (!WriteWav(files[0], audio, &error)) {
    std::fprintf(stderr, "band_generator: %s\n", error.c_str());
    return 1;
  }
  std::sort(listed.begin(), listed.end(),
            [](const auto& a, const auto& b) { return a.first.freq_hz < b.first.freq_hz; });
  std::ofstream truth(files[1]);
  for (const auto& [s, keydown_db] : listed) {
    char head[200];
    std::snprintf(head, sizeof head,
                  "freq_hz=%.3f snr_db=%.1f start_s=%.3f clock_ppm=%.1f keydown_db=%.1f text=",
                  s.freq_hz, s.snr_db, s.start_s, s.clock_ppm, keydown_db);
    truth << head << Escape(s.text) << "\n";
  }
  truth.close();
  if (!truth) {
    std::fprintf(stderr, "band_generator: cannot write %s\n", files[1].c_str());
    return 1;
  }
  std::printf("band_generator: %zu stations, %.0f s, %s and %s\n", stations.size(), seconds,
              files[0].c_str(), files[1].c_str());
  return 0;
}
