// From a click on a station mid-over to its first correct character: a station of
// the benchmark's own generator (bench/psk_generator.h) keys a long text at +3 dB
// (noise in 2500 Hz), 1.5 Hz off its round frequency, at one of 16 symbol-timing
// positions; the whole terminal (OfflineTerminal, AFC on) listens 200 Hz away and,
// a few seconds into the text (anywhere within a second), is tuned onto the round frequency with
// carrier detect opened, as a click on the band view does (Terminal::TuneToStation). "First correct
// character": the first character printed after the click that starts a run of kRun characters
// found in the sent text (so a character or two read from the clock settling does not count as
// copy), timed at its printing.
//
// usage: click_latency [--seeds N] [--snr DB] [--click S]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "app/offline_terminal.h"
#include "bench/bench_tools.h"
#include "bench/psk_generator.h"
#include "terminal/terminal.h"

namespace {

constexpr double kRate = 8000.0;
constexpr double kStationHz = 1200.0;
constexpr int kPositions = 16;
constexpr size_t kRun = 6;  // characters in a row that must be found in the text

struct Result {
  bool copied = false;
  double seconds = 0;  // click to the first correct character
};

Result RunOne(int position, int seed, double snr_db, double click_s,
              const kavel::bench::Varicode& code, const std::string& text) {
  std::mt19937_64 rng(1000 * static_cast<uint64_t>(seed) + static_cast<uint64_t>(position));
  kavel::bench::PskStation s;
  s.freq_hz = kStationHz + 1.5;
  s.snr_db = snr_db;
  s.text = text;
  // The timing: a sixteenth of a symbol per position and a random part within it.
  s.start_s =
      0.5 + (position + std::uniform_real_distribution<double>(0, 1)(rng)) / (kPositions * 31.25);
  s.phase = std::uniform_real_distribution<double>(0, 2 * std::numbers::pi)(rng);
  kavel::bench::BandSettings band;
  // The click falls anywhere within a second, so anywhere within a character.
  click_s += std::uniform_real_distribution<double>(0, 1)(rng);
  band.seconds = click_s + 8;
  band.seed = rng();
  const std::vector<float> audio = kavel::bench::GenerateBand({s}, band, code);

  std::string received;
  std::vector<size_t> printed_at;  // audio sample at which each character came
  size_t now = 0;
  kavel::OfflineTerminal terminal;
  kavel::OfflineSettings settings;
  settings.freq_hz = kStationHz - 200;
  settings.afc = true;
  std::string error;
  if (!terminal.Start(
          settings, kavel::bench::BinDir(),
          [&](uint8_t ch) {
            if (ch == '\r') return;  // line ends compared as LF
            received.push_back(static_cast<char>(ch));
            printed_at.push_back(now);
          },
          &error)) {
    std::fprintf(stderr, "click_latency: %s\n", error.c_str());
    std::exit(1);
  }
  const size_t click = static_cast<size_t>(click_s * kRate) / 16 * 16;
  size_t first_after = 0;
  for (size_t at = 0; at + 16 <= audio.size(); at += 16) {
    if (at == click) {
      terminal.terminal().TuneToStation(kStationHz);
      first_after = received.size();
    }
    now = at + 16;
    terminal.Receive(std::span(audio).subspan(at, 16));
  }
  Result r;
  for (size_t i = first_after; i + kRun <= received.size(); ++i) {
    if (text.find(received.substr(i, kRun)) != std::string::npos) {
      r.copied = true;
      r.seconds = static_cast<double>(printed_at[i] - click) / kRate;
      break;
    }
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  int seeds = 4;
  double snr_db = 3;
  double click_s = 6;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--seeds")
      seeds = std::atoi(argv[i + 1]);
    else if (a == "--snr")
      snr_db = std::atof(argv[i + 1]);
    else if (a == "--click")
      click_s = std::atof(argv[i + 1]);
  }
  kavel::bench::Varicode code;
  std::string error;
  if (!kavel::bench::LoadVaricode("/work/shared/varicode-reference.txt", &code, &error)) {
    std::fprintf(stderr, "click_latency: %s\n", error.c_str());
    return 1;
  }
  const std::string text = kavel::bench::MakeText(600, 71);
  std::printf("click %.1f s after key-down, %+.0f dB in 2500 Hz, station 1.5 Hz off, AFC on\n\n",
              click_s, snr_db);
  std::printf(
      "| timing position | copied | click to first correct character: min | median | max |\n");
  std::printf("|---:|---:|---:|---:|---:|\n");
  std::vector<double> all;
  int all_copied = 0;
  for (int p = 0; p < kPositions; p += 2) {
    std::vector<double> t;
    for (int s = 1; s <= seeds; ++s) {
      const Result r = RunOne(p, s, snr_db, click_s, code, text);
      if (r.copied) t.push_back(r.seconds);
    }
    std::sort(t.begin(), t.end());
    all.insert(all.end(), t.begin(), t.end());
    all_copied += static_cast<int>(t.size());
    if (t.empty()) {
      std::printf("| %d | 0 / %d | - | - | - |\n", p, seeds);
    } else {
      std::printf("| %d | %zu / %d | %.2f s | %.2f s | %.2f s |\n", p, t.size(), seeds, t.front(),
                  t[t.size() / 2], t.back());
    }
  }
  std::sort(all.begin(), all.end());
  if (!all.empty()) {
    std::printf("| all | %d / %d | %.2f s | %.2f s | %.2f s |\n", all_copied,
                seeds * kPositions / 2, all.front(), all[all.size() / 2], all.back());
  }
  return 0;
}
