// Receive sensitivity: character error rate of the whole chain (kavel-encode's
// transmitter and modulator, white Gaussian noise, kavel-decode's modem and
// receiver with AFC) against SNR in 2500 Hz, beside an ideal differential BPSK
// detector. Points run in parallel worker threads, each driving its own
// kavel-decode process (the terminal's state is one per process).
//
// Off frequency, a run is only copied when carrier detect catches 18 reversals in a
// row in the preamble: before that AFC does not run, and the text never holds such
// a run. So beside the ideal curve stands what an ideal detector would get under the
// same rule: its chance of catching the preamble with the carrier off by the offset.
//
// usage: sensitivity [--chars N] [--runs N] [--offset HZ] [--from DB] [--to DB]
//                    [--detector soft|classic]   (kavel-decode's; soft unless told)
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_tools.h"
#include "modem/wav_file.h"

namespace {

using namespace kavel;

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

// Chance that an ideal differential detector (one matched-filter sample a symbol,
// independent noise) misreads a phase change when the carrier turns by `turn`
// radians a symbol, at Es/N0 es_n0: the noise of the earlier sample is integrated
// over a grid, that of the later one in closed form. At turn 0 this is the textbook
// 0.5 exp(-Es/N0).
double IdealDbpskError(double es_n0, double turn) {
  const double sigma = std::sqrt(0.5 / es_n0);  // per real dimension, amplitude 1
  constexpr double kStep = 0.04, kReach = 7.0;
  const double c = std::cos(turn), s = std::sin(turn);
  double p = 0, weight = 0;
  for (double u = -kReach; u <= kReach; u += kStep) {
    for (double v = -kReach; v <= kReach; v += kStep) {
      const double w = std::exp(-0.5 * (u * u + v * v));
      const double re = 1 + sigma * u, im = sigma * v;
      // Re(later x conj(earlier)): mean below, standard deviation sigma |earlier|.
      const double mean = c * re + s * im;
      const double sd = sigma * std::hypot(re, im);
      p += w * 0.5 * std::erfc(mean / (sd * std::sqrt(2.0)));
      weight += w;
    }
  }
  return p / weight;
}

// Chance of `run` right decisions in a row somewhere among `n`, each wrong with p.
double RunWithin(double p, int n, int run) {
  std::vector<double> at(static_cast<size_t>(run), 0.0);  // by length of the current run
  at[0] = 1;
  double done = 0;
  for (int i = 0; i < n; ++i) {
    std::vector<double> next(at.size(), 0.0);
    for (size_t k = 0; k < at.size(); ++k) {
      next[0] += at[k] * p;
      if (k + 1 == at.size()) {
        done += at[k] * (1 - p);
      } else {
        next[k + 1] += at[k] * (1 - p);
      }
    }
    at = next;
  }
  return done;
}

// A run counts as copied when most of the text came through: the squelch opened on
// the preamble. A missed preamble loses the whole transmission.
bool Copied(size_t errors, size_t chars) { return errors < chars / 2; }

}  // namespace

int main(int argc, char** argv) {
  size_t chars = 2000;
  int runs = 32;
  double offset = 5.0, from = -14, to = 6;
  std::string detector = "soft";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--chars") chars = std::strtoul(argv[i + 1], nullptr, 10);
    if (a == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (a == "--offset") offset = std::atof(argv[i + 1]);
    if (a == "--from") from = std::atof(argv[i + 1]);
    if (a == "--to") to = std::atof(argv[i + 1]);
    if (a == "--detector") detector = argv[i + 1];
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
  // The preamble's reversals carry less power than the text: its share, over the 36
  // keyed periods after the first (which fades in from silence).
  constexpr int kPreamble = 37, kCarrierRun = 18;
  double preamble_share = 0;
  {
    const std::vector<float>& c = clean[1];
    size_t first = 0;
    while (first < c.size() && c[first] == 0.0f) ++first;
    const size_t from_sample = first + 256, to_sample = first + 256 * kPreamble;
    double p = 0;
    for (size_t i = from_sample; i < to_sample && i < c.size(); ++i) p += double{c[i]} * c[i];
    preamble_share = p / static_cast<double>(to_sample - from_sample) / power[1];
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
      // By SNR, not by point, so a narrower --from/--to repeats the same runs.
      const unsigned seed = 1000 + 1000 * static_cast<unsigned>(std::lround(snrs[t.point] + 50)) +
                            static_cast<unsigned>(t.run);
      const int v = t.offset ? 1 : 0;
      std::string err;
      if (!WriteWav(wav, bench::AddNoise(clean[v], power[v], snrs[t.point], seed), &err)) continue;
      std::vector<std::string> args = {"--detector", detector, "--freq", std::to_string(rx), wav};
      if (t.offset) args.insert(args.begin(), "--afc");
      if (bench::RunTool("kavel-decode", args, out) != 0) continue;
      // The log ends its lines as a terminal does, with a carriage return the
      // sender did not key.
      std::string got = bench::Slurp(out);
      std::erase(got, '\r');
      t.errors = bench::EditDistance(text, got);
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

  std::printf("kavel-decode --detector %s\n", detector.c_str());
  std::printf(
      "%zu characters a run, %d runs a point (own noise seed each), %.2f bits a character\n",
      text.size(), runs, bits);
  std::printf(
      "A: carrier %.1f Hz above the receive frequency, AFC on.  B: on frequency, AFC off.\n",
      offset);
  std::printf("preamble power %.2f dB against the keyed mean\n\n", 10 * std::log10(preamble_share));
  std::printf(
      "| SNR (dB in 2500 Hz) | Eb/N0 (dB) | A: CER | A: runs copied | A: CER of copied runs | "
      "B: CER | B: runs copied | ideal DBPSK BER | ideal CER | ideal, %.0f Hz off: preamble caught "
      "| ideal A: CER |\n",
      offset);
  std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (size_t p = 0; p < snrs.size(); ++p) {
    size_t errors[2] = {}, copied[2] = {}, done[2] = {}, copied_errors[2] = {};
    for (const Task& t : tasks) {
      if (t.point != p || !t.ok) continue;
      const int v = t.offset ? 0 : 1;
      errors[v] += t.errors;
      if (Copied(t.errors, text.size())) {
        ++copied[v];
        copied_errors[v] += t.errors;
      }
      ++done[v];
    }
    const double ebn0_db = snrs[p] + 10 * std::log10(2500.0 / 31.25);
    const double ber = 0.5 * std::exp(-std::pow(10.0, ebn0_db / 10.0));
    const double cer_ideal = -std::expm1(bits * std::log1p(-ber));
    // The preamble at its own Es/N0, the carrier turning by the offset. Its first
    // period fades in from silence, so of its phase changes 35 are whole: the ones
    // between the 2nd and the 37th symbol. Once caught, an ideal AFC would have the
    // signal on frequency for the text.
    const double es_n0_preamble = std::pow(10.0, ebn0_db / 10.0) * preamble_share;
    const double turn = 2 * std::numbers::pi * offset / 31.25;
    const double caught =
        RunWithin(IdealDbpskError(es_n0_preamble, turn), kPreamble - 2, kCarrierRun);
    std::printf("| %+.0f | %.1f ", snrs[p], ebn0_db);
    for (int v = 0; v < 2; ++v) {
      const double total = static_cast<double>(done[v] * text.size());
      std::printf("| %.2f %% | %zu / %zu ",
                  done[v] ? 100.0 * static_cast<double>(errors[v]) / total : 100.0, copied[v],
                  done[v]);
      // Once the squelch has opened: what AFC, the symbol clock and the decoders make of it.
      if (v == 0) {
        const double sent = static_cast<double>(copied[v] * text.size());
        if (copied[v]) {
          std::printf("| %.2f %% ", 100.0 * static_cast<double>(copied_errors[v]) / sent);
        } else {
          std::printf("| - ");
        }
      }
    }
    std::printf("| %.1e | %.1e | %.1f %% | %.2f %% |\n", ber, cer_ideal, 100 * caught,
                100 * (1 - caught * (1 - cer_ideal)));
  }
  std::filesystem::remove_all(dir);
  return 0;
}
