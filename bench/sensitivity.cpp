// Receive sensitivity: character error rate of the whole chain (kavel-encode's
// transmitter and modulator, white Gaussian noise, kavel-decode's modem and
// receiver with AFC) against SNR in 2500 Hz, beside an ideal differential BPSK
// detector. Points run in parallel worker threads, each driving its own
// kavel-decode process (the terminal's state is one per process).
//
// usage: sensitivity [--chars N] [--offset HZ] [--from DB] [--to DB]
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_tools.h"
#include "modem/wav_file.h"

namespace {

using namespace kavel;

// Levenshtein distance: insertions, deletions and substitutions all count once.
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] != b[j - 1])});
    }
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

// Bits on the air per character of text: the varicode word and its two-bit gap.
double VaricodeBitsPerChar(const std::string& text, const std::string& alphabet_path) {
  std::ifstream in(alphabet_path);
  std::vector<size_t> len;
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    len.push_back(line.size());
  }
  if (len.size() < 128) return 0;
  double bits = 0;
  for (unsigned char c : text) bits += static_cast<double>(len[c & 127] + 2);
  return bits / static_cast<double>(text.size());
}

// One decode: an SNR, a run (its own noise seed) and a carrier offset.
struct Task {
  size_t point = 0;
  int run = 0;
  bool offset = false;  // the offset signal (else on frequency)
  size_t errors = 0;
  bool ok = false;
};

// A run counts as copied when most of the text came through: the squelch opened on
// the preamble. A missed preamble loses the whole transmission.
bool Copied(size_t errors, size_t chars) { return errors < chars / 2; }

}  // namespace

int main(int argc, char** argv) {
  size_t chars = 2000;
  int runs = 4;
  double offset = 5.0, from = -14, to = 6;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--chars") chars = std::strtoul(argv[i + 1], nullptr, 10);
    if (a == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (a == "--offset") offset = std::atof(argv[i + 1]);
    if (a == "--from") from = std::atof(argv[i + 1]);
    if (a == "--to") to = std::atof(argv[i + 1]);
  }
  const auto dir =
      std::filesystem::temp_directory_path() / ("kavel_sens_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string text = bench::MakeText(chars);
  const std::string text_path = (dir / "text.txt").string();
  std::ofstream(text_path, std::ios::binary) << text;

  // The same text keyed on the receive frequency and beside it.
  const double rx = 1000.0;
  std::vector<float> clean[2];
  double power[2] = {};
  for (int v = 0; v < 2; ++v) {
    const std::string path = (dir / ("clean" + std::to_string(v) + ".wav")).string();
    std::string error;
    if (bench::RunTool("kavel-encode",
                       {"--freq", std::to_string(rx + (v ? offset : 0.0)), text_path, path},
                       "") != 0 ||
        !ReadWav(path, &clean[v], &error)) {
      std::fprintf(stderr, "sensitivity: kavel-encode failed %s\n", error.c_str());
      return 1;
    }
    power[v] = bench::KeyedPower(clean[v]);
  }
  const double bits = VaricodeBitsPerChar(text, bench::BinDir() + "/alphabet.dat");

  std::vector<double> snrs;
  for (double s = from; s <= to + 1e-9; s += 1.0) snrs.push_back(s);
  std::vector<Task> tasks;
  for (size_t p = 0; p < snrs.size(); ++p) {
    for (int r = 0; r < runs; ++r) {
      for (bool off : {true, false}) tasks.push_back(Task{p, r, off});
    }
  }
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < tasks.size();) {
      Task& t = tasks[i];
      const std::string wav = (dir / ("noisy" + std::to_string(i) + ".wav")).string();
      const std::string out = (dir / ("out" + std::to_string(i) + ".txt")).string();
      const unsigned seed =
          1000 + 100 * static_cast<unsigned>(t.point) + static_cast<unsigned>(t.run);
      const int v = t.offset ? 1 : 0;
      std::string err;
      if (!WriteWav(wav, bench::AddNoise(clean[v], power[v], snrs[t.point], seed), &err)) continue;
      std::vector<std::string> args = {"--freq", std::to_string(rx), wav};
      if (t.offset) args.insert(args.begin(), "--afc");
      if (bench::RunTool("kavel-decode", args, out) != 0) continue;
      t.errors = EditDistance(text, bench::Slurp(out));
      t.ok = true;
      std::filesystem::remove(wav);
      std::filesystem::remove(out);
    }
  };
  const unsigned workers = std::max(1u, std::min<unsigned>(std::thread::hardware_concurrency(),
                                                           static_cast<unsigned>(tasks.size())));
  std::vector<std::thread> pool;
  for (unsigned w = 0; w < workers; ++w) pool.emplace_back(work);
  for (auto& t : pool) t.join();

  std::printf(
      "%zu characters a run, %d runs a point (own noise seed each), %.2f bits a character\n",
      text.size(), runs, bits);
  std::printf(
      "A: carrier %.1f Hz above the receive frequency, AFC on.  B: on frequency, AFC off.\n\n",
      offset);
  std::printf(
      "| SNR (dB in 2500 Hz) | Eb/N0 (dB) | A: CER | A: runs copied | B: CER | B: runs copied | "
      "ideal "
      "DBPSK BER | ideal CER |\n");
  std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (size_t p = 0; p < snrs.size(); ++p) {
    size_t errors[2] = {}, copied[2] = {}, done[2] = {};
    for (const Task& t : tasks) {
      if (t.point != p || !t.ok) continue;
      const int v = t.offset ? 0 : 1;
      errors[v] += t.errors;
      copied[v] += Copied(t.errors, text.size());
      ++done[v];
    }
    const double ebn0_db = snrs[p] + 10 * std::log10(2500.0 / 31.25);
    const double ber = 0.5 * std::exp(-std::pow(10.0, ebn0_db / 10.0));
    const double cer_ideal = -std::expm1(bits * std::log1p(-ber));
    std::printf("| %+.0f | %.1f ", snrs[p], ebn0_db);
    for (int v = 0; v < 2; ++v) {
      const double total = static_cast<double>(done[v] * text.size());
      std::printf("| %.2f %% | %zu / %zu ",
                  done[v] ? 100.0 * static_cast<double>(errors[v]) / total : 100.0, copied[v],
                  done[v]);
    }
    std::printf("| %.1e | %.1e |\n", ber, cer_ideal);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
