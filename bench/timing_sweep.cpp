// Catch rate and CER against symbol timing: transmissions made by a generator of
// this benchmark's own (its own varicode table from the reference list, its own
// raised-cosine BPSK31 keying, no code of Kavel's modem), at random symbol timing
// over 16 positions of a symbol, carrier offsets of 1.5 and 4 Hz, preambles of
// 1 s and 2 s, white Gaussian noise at an SNR in 3000 Hz, received by the whole
// terminal (OfflineTerminal: modem, symbol clock, carrier detect, AFC on, decoders).
// Beside it, an ideal differential detector on the same noisy signals: the
// matched pulse read at the exact symbol centres, the same 18-reversal rule for
// carrier detect with the offset still in, and the text decided with the offset
// taken out (a perfect AFC once caught).
//
// SNR is the mean power of the keyed signal over the noise power in 3000 Hz (the
// 8000 Hz file holds 4000 Hz of noise); Eb/N0 = SNR + 10 log10(3000 / 31.25).
//
// usage: timing_sweep [--seeds N] [--from DB] [--to DB] [--chars N] [--workers N]
//                     [--varicode PATH] [--taps N] [--long] [--noise-minutes M]
//                     [--write-wav PATH [--position P]] [--scope] [--no-sense]
//   default: the catch table for both preambles and offsets.
//   --long: the long-text sweep (2 s preamble, 1.5 Hz) per timing position at --from.
//   --noise-minutes: false carrier-detect openings per minute on noise alone.
//   --taps: the modem's receive filter length (default: the modem's own).
//   --scope: how tight the scope's dots are at --from dB, and on noise alone.
//   --no-sense: the receiver's rules alone, without the signal detector beside the modem.
//   --write-wav: one transmission (2 s preamble, 1.5 Hz off, at --from dB and
//     timing --position) as a WAV file, for comparing the tools.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/offline_terminal.h"
#include "bench/bench_tools.h"
#include "terminal/terminal.h"
#include "modem/wav_file.h"

namespace {

constexpr double kRate = 8000.0;
constexpr int kSymbol = 256;  // audio samples a symbol at 31.25 Bd
constexpr double kRxHz = 1000.0;
constexpr int kCarrierRun = 18;  // reversals in a row that open carrier detect
constexpr int kPositions = 16;

size_t g_taps = 0;    // the modem's receive filter length, 0: its default
bool g_sense = true;  // the signal detector beside the modem (--no-sense: the rules alone)

// ---- The independent generator -------------------------------------------------

// Code words by character, first bit first on the air, from lines "code name word".
std::vector<std::string> ReadVaricode(const std::string& path) {
  std::vector<std::string> words(128);
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    int code = -1;
    std::string name, word;
    fields >> code >> name >> word;
    if (code >= 0 && code < 128 && !word.empty()) words[static_cast<size_t>(code)] = word;
  }
  for (const auto& w : words) {
    if (w.empty()) return {};
  }
  return words;
}

// Symbols on the air: 0 a phase reversal, 1 steady.
std::vector<int> KeyText(const std::string& text, const std::vector<std::string>& varicode,
                         int preamble, int postamble) {
  std::vector<int> bits(static_cast<size_t>(preamble), 0);
  for (unsigned char c : text) {
    for (char b : varicode[c & 127]) bits.push_back(b == '1');
    bits.push_back(0);
    bits.push_back(0);
  }
  bits.insert(bits.end(), static_cast<size_t>(postamble), 1);
  return bits;
}

struct Keyed {
  std::vector<float> audio;
  double power = 0;         // mean power of the keyed part
  size_t first_centre = 0;  // audio sample of the first symbol's centre
  std::vector<int> levels;  // +1/-1 per symbol
};

// Raised-cosine BPSK31: each symbol boundary moves the amplitude from the last
// level to the next along half a cosine over one symbol period, from silence and
// back to silence, so a symbol's level is reached at the period's end and held there
// only by a steady symbol. `lead` audio samples of silence come first.
Keyed Modulate(const std::vector<int>& bits, double carrier_hz, double phase0, size_t lead,
               size_t tail) {
  Keyed k;
  int level = 1;
  k.levels.reserve(bits.size());
  for (int b : bits) {
    if (b == 0) level = -level;
    k.levels.push_back(level);
  }
  const size_t n_sym = bits.size() + 1;  // one more period fades out to silence
  k.audio.assign(lead + n_sym * kSymbol + tail, 0.0f);
  double sum = 0;
  for (size_t s = 0; s < n_sym; ++s) {
    const double from = s == 0 ? 0.0 : k.levels[s - 1];
    const double to = s < k.levels.size() ? k.levels[s] : 0.0;
    for (int i = 0; i < kSymbol; ++i) {
      const double w = 0.5 * (1 - std::cos(std::numbers::pi * (i + 0.5) / kSymbol));
      const double a = from + (to - from) * w;
      const size_t t = lead + s * kSymbol + static_cast<size_t>(i);
      const double x = 0.5 * a * std::cos(2 * std::numbers::pi * carrier_hz * t / kRate + phase0);
      k.audio[t] = static_cast<float>(x);
      sum += x * x;
    }
  }
  k.power = sum / static_cast<double>(n_sym * kSymbol);
  // Symbol s is whole at the end of period s: its pulse peaks there.
  k.first_centre = lead + kSymbol;
  return k;
}

// White Gaussian noise with `snr_db` of the signal's power against the noise in 3000 Hz.
std::vector<float> AddNoise(const std::vector<float>& clean, double power, double snr_db,
                            uint64_t seed) {
  const double sd = std::sqrt(power / std::pow(10.0, snr_db / 10.0) * 4000.0 / 3000.0);
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> gauss(0.0, sd);
  std::vector<float> out(clean.size());
  for (size_t i = 0; i < clean.size(); ++i) out[i] = static_cast<float>(clean[i] + gauss(rng));
  return out;
}

// ---- The ideal detector ----------------------------------------------------------

// The matched pulse (two symbols of raised cosine) at each symbol centre, mixed at
// `mix_hz`; differential decisions 1 steady, 0 reversal.
std::vector<int> IdealBits(const std::vector<float>& audio, const Keyed& k, size_t n_bits,
                           double mix_hz) {
  std::vector<std::complex<double>> z(n_bits);
  for (size_t s = 0; s < n_bits; ++s)
    z[s] = kavel::bench::IdealReading(audio, static_cast<long>(k.first_centre + s * kSymbol), mix_hz);
  std::vector<int> bits(n_bits, 1);
  for (size_t s = 1; s < n_bits; ++s) bits[s] = std::real(z[s] * std::conj(z[s - 1])) > 0 ? 1 : 0;
  return bits;
}

bool CaughtByRule(const std::vector<int>& bits, size_t until) {
  int run = 0;
  for (size_t s = 0; s < std::min(until, bits.size()); ++s) {
    run = bits[s] == 0 ? run + 1 : 0;
    if (run >= kCarrierRun) return true;
  }
  return false;
}

std::string DecodeVaricode(const std::vector<int>& bits, size_t from,
                           const std::vector<std::string>& varicode) {
  std::map<std::string, char> table;
  for (size_t c = 0; c < varicode.size(); ++c) table[varicode[c]] = static_cast<char>(c);
  std::string text, word;
  int zeros = 0;
  for (size_t s = from; s < bits.size(); ++s) {
    if (bits[s] == 1) {
      if (zeros == 1) word += '0';
      zeros = 0;
      word += '1';
    } else if (++zeros == 2) {
      if (auto it = table.find(word); it != table.end()) text += it->second;
      word.clear();
    }
  }
  return text;
}

// ---- Statistics -------------------------------------------------------------------

// The chance that a chi-square variable with `df` degrees of freedom reaches x
// (the upper regularised gamma function Q(df/2, x/2)), by its series or its
// continued fraction.
double ChiSquareTail(double x, int df) {
  const double a = df / 2.0, z = x / 2.0;
  if (z <= 0) return 1.0;
  const double front = std::exp(a * std::log(z) - z - std::lgamma(a));
  if (z < a + 1) {
    double term = 1.0 / a, sum = term;
    for (int n = 1; n < 500; ++n) {
      term *= z / (a + n);
      sum += term;
      if (term < sum * 1e-15) break;
    }
    return std::max(0.0, 1.0 - front * sum);
  }
  double b = z + 1 - a, c = 1e300, d = 1 / b, h = d;
  for (int n = 1; n < 500; ++n) {
    const double an = -n * (n - a);
    b += 2;
    d = an * d + b;
    d = std::fabs(d) < 1e-300 ? 1e-300 : d;
    c = b + an / c;
    c = std::fabs(c) < 1e-300 ? 1e-300 : c;
    d = 1 / d;
    h *= d * c;
    if (std::fabs(d * c - 1) < 1e-15) break;
  }
  return front * h;
}

// How likely counts as far apart as these are, caught out of `each` at every
// timing position, if the timing did not matter (Pearson's test over the
// positions); 1 when all or none were caught.
double TimingIndependence(const int* caught, int positions, int each) {
  double total = 0;
  for (int p = 0; p < positions; ++p) total += caught[p];
  const double share = total / (static_cast<double>(positions) * each);
  if (share <= 0 || share >= 1) return 1.0;
  double chi2 = 0;
  for (int p = 0; p < positions; ++p) {
    const double expect = each * share;
    chi2 += (caught[p] - expect) * (caught[p] - expect) / (expect * (1 - share));
  }
  return ChiSquareTail(chi2, positions - 1);
}

// ---- One transmission ------------------------------------------------------------

struct Case {
  int preamble = 32;
  double offset_hz = 1.5;
  double snr_db = -8;
  int position = 0;  // 0..15: the timing, in sixteenths of a symbol
  int seed = 0;
};

struct Outcome {
  bool caught = false;
  size_t errors = 0;
  bool ideal_caught = false;
  size_t ideal_errors = 0;
};

Outcome RunCase(const Case& c, const std::string& text, const std::vector<std::string>& varicode,
                bool with_ideal) {
  const uint64_t seed = 0x9E3779B97F4A7C15ull * static_cast<uint64_t>(c.seed + 1) +
                        static_cast<uint64_t>(c.position) * 1000003u +
                        static_cast<uint64_t>(std::lround((c.snr_db + 50) * 10)) * 7919u +
                        static_cast<uint64_t>(c.preamble) * 31u +
                        static_cast<uint64_t>(std::lround(c.offset_hz * 10));
  std::mt19937_64 rng(seed);
  // Half a second of noise first, then the timing: the position in sixteenths of a
  // symbol, and a random part within it, against the modem's own clock.
  const size_t lead = 4000 + static_cast<size_t>(c.position) * (kSymbol / kPositions) +
                      std::uniform_int_distribution<size_t>(0, kSymbol / kPositions - 1)(rng);
  const double phase0 = std::uniform_real_distribution<double>(0, 2 * std::numbers::pi)(rng);
  const auto bits = KeyText(text, varicode, c.preamble, 16);
  const Keyed k = Modulate(bits, kRxHz + c.offset_hz, phase0, lead, 8000);
  const auto noisy = AddNoise(k.audio, k.power, c.snr_db, rng());

  Outcome out;
  std::string received;
  kavel::OfflineTerminal terminal;
  kavel::OfflineSettings settings;
  settings.freq_hz = kRxHz;
  settings.afc = true;
  settings.matched_length = g_taps;
  settings.signal_sense = g_sense;
  std::string error;
  if (!terminal.Start(
          settings, kavel::bench::BinDir(),
          [&](uint8_t ch) { received.push_back(static_cast<char>(ch)); }, &error)) {
    std::fprintf(stderr, "timing_sweep: %s\n", error.c_str());
    std::exit(1);
  }
  // Caught: carrier detect on by the end of the preamble and a little after (the
  // modem and the terminal's clock hold a symbol or two).
  const size_t caught_by = k.first_centre + static_cast<size_t>(c.preamble + 4) * kSymbol;
  // The text is read up to a little after the carrier has gone: what carrier
  // detect lets through of the noise after it, until 18 steady symbols close it,
  // is the same for any sender and would swamp a short text's CER.
  // With the signal detector each character is printed a second after it is decoded,
  // so what was decoded by then is what has been printed just under a second later.
  const size_t read_until =
      k.first_centre + (bits.size() + 1 + (g_sense ? 31 : 0)) * kSymbol;
  std::string copied;
  for (size_t at = 0; at < noisy.size(); at += kSymbol) {
    const size_t n = std::min<size_t>(kSymbol, noisy.size() - at);
    terminal.Receive(std::span(noisy).subspan(at, n));
    if (terminal.terminal().receiver().DcdOn() && at + n <= caught_by) out.caught = true;
    if (at + n <= read_until) copied = received;
  }
  out.errors = kavel::bench::EditDistance(text, copied);

  if (with_ideal) {
    const auto raw = IdealBits(noisy, k, bits.size(), kRxHz);
    out.ideal_caught = CaughtByRule(raw, static_cast<size_t>(c.preamble));
    if (out.ideal_caught) {
      const auto fixed = IdealBits(noisy, k, bits.size(), kRxHz + c.offset_hz);
      out.ideal_errors = kavel::bench::EditDistance(
          text, DecodeVaricode(fixed, static_cast<size_t>(c.preamble) - 2, varicode));
    } else {
      out.ideal_errors = text.size();
    }
  }
  return out;
}

// The scope's dots: each decision's phase change (DecisionPhase, steady at 64 and
// reversed at 192 when on frequency), how far from the nearer of the two, over the
// text of one transmission a timing position once carrier detect has been on for
// 3 s (AFC settled), and over noise alone.
void Scope(double snr_db, const std::string& text, const std::vector<std::string>& varicode) {
  std::vector<int> signal_off, noise_off;
  for (int pos = 0; pos < kPositions; ++pos) {
    std::mt19937_64 rng(900 + static_cast<uint64_t>(pos));
    const size_t lead = 4000 + static_cast<size_t>(pos) * (kSymbol / kPositions) + 5;
    const auto bits = KeyText(text, varicode, 64, 16);
    const Keyed k = Modulate(bits, kRxHz + 1.5, 0.2, lead, 0);
    auto audio = AddNoise(k.audio, k.power, snr_db, rng());
    const size_t signal_end = audio.size();
    // A minute of noise alone after it, at the same level.
    std::normal_distribution<double> gauss(
        0, std::sqrt(k.power / std::pow(10.0, snr_db / 10) * 4 / 3));
    for (int i = 0; i < 60 * 8000; ++i) audio.push_back(static_cast<float>(gauss(rng)));
    kavel::OfflineTerminal terminal;
    kavel::OfflineSettings settings;
    settings.afc = true;
    std::string error;
    if (!terminal.Start(
            settings, kavel::bench::BinDir(), [](uint8_t) {}, &error))
      std::exit(1);
    size_t dcd_since = 0;
    uint8_t index = terminal.terminal().scope().ScopeIndex();
    for (size_t at = 0; at + 16 <= audio.size(); at += 16) {
      terminal.Receive(std::span(audio).subspan(at, 16));
      if (!terminal.terminal().receiver().DcdOn()) dcd_since = at + 16;
      if (terminal.terminal().scope().ScopeIndex() == index) continue;
      index = terminal.terminal().scope().ScopeIndex();
      const int d = terminal.terminal().receiver().state().DecisionPhase;
      const int off = std::min({std::abs(d - 64), std::abs(d - 192), 256 - std::abs(d - 64)});
      if (at < signal_end && terminal.terminal().receiver().DcdOn() && at > dcd_since + 3 * 8000)
        signal_off.push_back(off);
      if (at > signal_end + 8000) noise_off.push_back(off);
    }
  }
  auto report = [](const char* what, std::vector<int> v) {
    if (v.empty()) return;
    std::sort(v.begin(), v.end());
    double sq = 0;
    size_t within = 0;
    for (int x : v) {
      sq += static_cast<double>(x) * x;
      within += x <= 8;
    }
    std::printf("| %s | %zu | %.1f | %d | %d | %.1f %% |\n", what, v.size(),
                std::sqrt(sq / v.size()), v[v.size() / 2], v[v.size() * 95 / 100],
                100.0 * within / v.size());
  };
  std::printf("scope dots, %+.0f dB in 3000 Hz, 1.5 Hz off, AFC on, 16 timing positions\n\n",
              snr_db);
  std::printf(
      "| dots | decisions | rms distance from the nearer ideal (units of 256 a turn) | median | 95 "
      "%% | within 8 units |\n|---|---:|---:|---:|---:|---:|\n");
  report("signal, carrier detect on", signal_off);
  report("noise alone", noise_off);
}

// One transmission as a 16-bit WAV file (scaled to fit, signal and noise alike),
// for the tools: kavel-decode and the terminal on a wav: modem.
int WriteOne(const std::string& path, const Case& c, const std::string& text,
             const std::vector<std::string>& varicode) {
  std::mt19937_64 rng(static_cast<uint64_t>(c.position) + 17);
  const size_t lead = 4000 + static_cast<size_t>(c.position) * (kSymbol / kPositions);
  const auto bits = KeyText(text, varicode, c.preamble, 16);
  const Keyed k = Modulate(bits, kRxHz + c.offset_hz, 0.4, lead, 8000);
  auto noisy = AddNoise(k.audio, k.power, c.snr_db, rng());
  float peak = 0;
  for (float x : noisy) peak = std::max(peak, std::fabs(x));
  if (peak > 0.99f) {
    for (float& x : noisy) x *= 0.99f / peak;
  }
  std::string error;
  if (!kavel::WriteWav(path, noisy, &error)) {
    std::fprintf(stderr, "timing_sweep: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

// Runs the cases in `workers` child processes (the terminal's state is one per
// process) and gathers the outcomes in order.
std::vector<Outcome> RunAll(const std::vector<Case>& cases, const std::string& text,
                            const std::vector<std::string>& varicode, bool with_ideal,
                            int workers) {
  const auto got = kavel::bench::Forked(cases.size(), workers, [&](size_t i) {
    const Outcome o = RunCase(cases[i], text, varicode, with_ideal);
    return std::vector<double>{static_cast<double>(o.caught), static_cast<double>(o.errors),
                               static_cast<double>(o.ideal_caught),
                               static_cast<double>(o.ideal_errors)};
  });
  std::vector<Outcome> results(cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    if (got[i].size() != 4) continue;  // a worker that died gives nothing
    results[i] = Outcome{got[i][0] != 0, static_cast<size_t>(got[i][1]), got[i][2] != 0,
                         static_cast<size_t>(got[i][3])};
  }
  return results;
}

// False carrier-detect openings on noise alone: `minutes` of it, one minute a run.
void NoiseOnly(int minutes, int workers) {
  // Per minute: openings, decisions, reversals among them, and decisions
  // reversed like the one before.
  const auto got = kavel::bench::Forked(static_cast<size_t>(minutes), workers, [&](size_t i) {
    const int m = static_cast<int>(i);
    std::mt19937_64 rng(77 + static_cast<uint64_t>(m));
    std::normal_distribution<double> gauss(0.0, 0.1);
    std::vector<float> noise(static_cast<size_t>(60 * kRate));
    for (float& x : noise) x = static_cast<float>(gauss(rng));
    kavel::OfflineTerminal terminal;
    kavel::OfflineSettings settings;
    settings.freq_hz = kRxHz;
    settings.afc = true;
    settings.matched_length = g_taps;
    std::string error;
    if (!terminal.Start(
            settings, kavel::bench::BinDir(), [](uint8_t) {}, &error))
      _exit(1);
    std::array<long, 4> c{};
    bool was = terminal.terminal().receiver().DcdOn();
    uint8_t index = terminal.terminal().scope().ScopeIndex();
    bool last_reversed = false;
    for (size_t at = 0; at < noise.size(); at += 16) {
      terminal.Receive(std::span(noise).subspan(at, 16));
      if (terminal.terminal().receiver().DcdOn() && !was) ++c[0];
      was = terminal.terminal().receiver().DcdOn();
      if (terminal.terminal().scope().ScopeIndex() == index) continue;
      index = terminal.terminal().scope().ScopeIndex();
      const bool reversed = terminal.terminal().receiver().state().DecisionPhase >= 128;
      ++c[1];
      c[2] += reversed;
      c[3] += reversed && last_reversed;
      last_reversed = reversed;
    }
    return std::vector<double>(c.begin(), c.end());
  });
  std::vector<std::array<long, 4>> counts(static_cast<size_t>(minutes));
  for (size_t m = 0; m < counts.size(); ++m) {
    for (size_t k = 0; k < got[m].size() && k < 4; ++k) counts[m][k] = static_cast<long>(got[m][k]);
  }
  std::array<long, 4> total{};
  for (const auto& c : counts) {
    for (size_t i = 0; i < 4; ++i) total[i] += c[i];
  }
  std::printf(
      "noise alone, %d minutes (AFC on): %ld carrier-detect openings, %.4f a minute; "
      "%ld decisions, %.4f of them reversals, %.4f of reversals followed by another\n",
      minutes, total[0], static_cast<double>(total[0]) / minutes, total[1],
      static_cast<double>(total[2]) / static_cast<double>(total[1]),
      static_cast<double>(total[3]) / static_cast<double>(total[2]));
}

}  // namespace

int main(int argc, char** argv) {
  int seeds = 10;
  double from = -12, to = -4;
  size_t chars = 40;
  int workers = static_cast<int>(std::max(1u, std::thread::hardware_concurrency() / 2));
  std::string varicode_path = "/work/shared/varicode-reference.txt";
  bool long_text = false;
  bool scope = false;
  int noise_minutes = 0;
  std::string wav_path;
  int position = 8;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--long") {
      long_text = true;
      continue;
    }
    if (a == "--scope") {
      scope = true;
      continue;
    }
    if (a == "--no-sense") {
      g_sense = false;
      continue;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "timing_sweep: %s needs a value\n", a.c_str());
      return 2;
    }
    const char* v = argv[++i];
    if (a == "--seeds")
      seeds = std::atoi(v);
    else if (a == "--from")
      from = std::atof(v);
    else if (a == "--to")
      to = std::atof(v);
    else if (a == "--chars")
      chars = static_cast<size_t>(std::atol(v));
    else if (a == "--workers")
      workers = std::atoi(v);
    else if (a == "--varicode")
      varicode_path = v;
    else if (a == "--noise-minutes")
      noise_minutes = std::atoi(v);
    else if (a == "--write-wav")
      wav_path = v;
    else if (a == "--position")
      position = std::atoi(v);
    else if (a == "--taps")
      g_taps = static_cast<size_t>(std::atol(v));
  }
  if (scope) {
    const auto varicode = ReadVaricode(varicode_path);
    if (varicode.empty()) return 1;
    Scope(from, kavel::bench::MakeText(chars < 200 ? 300 : chars, 61), varicode);
    return 0;
  }
  if (!wav_path.empty()) {
    const auto varicode = ReadVaricode(varicode_path);
    if (varicode.empty()) return 1;
    return WriteOne(wav_path, Case{64, 1.5, from, position, 0}, kavel::bench::MakeText(chars, 53),
                    varicode);
  }
  if (noise_minutes > 0) {
    NoiseOnly(noise_minutes, workers);
    return 0;
  }
  const auto varicode = ReadVaricode(varicode_path);
  if (varicode.empty()) {
    std::fprintf(stderr, "timing_sweep: no varicode table in %s\n", varicode_path.c_str());
    return 1;
  }

  if (long_text) {
    const std::string text = kavel::bench::MakeText(chars < 200 ? 1000 : chars, 47);
    std::vector<Case> cases;
    for (int p = 0; p < kPositions; ++p) {
      for (int s = 0; s < seeds; ++s) cases.push_back(Case{64, 1.5, from, p, s});
    }
    const auto res = RunAll(cases, text, varicode, true, workers);
    std::printf(
        "long text: %zu characters, 2 s preamble, 1.5 Hz off, AFC on, %+.1f dB in 3000 Hz, %d "
        "seeds a position\n\n",
        text.size(), from, seeds);
    std::printf(
        "| timing position (1/16 symbol) | caught | CER | ideal detector: CER "
        "|\n|---:|---:|---:|---:|\n");
    size_t all_e = 0, all_ie = 0;
    for (int p = 0; p < kPositions; ++p) {
      size_t e = 0, ie = 0, caught = 0;
      for (size_t i = 0; i < cases.size(); ++i) {
        if (cases[i].position != p) continue;
        e += res[i].errors;
        ie += res[i].ideal_errors;
        caught += res[i].caught;
      }
      all_e += e;
      all_ie += ie;
      const double n = static_cast<double>(text.size()) * seeds;
      std::printf("| %d | %zu / %d | %.2f %% | %.2f %% |\n", p, caught, seeds, 100.0 * e / n,
                  100.0 * ie / n);
    }
    const double n = static_cast<double>(text.size()) * seeds * kPositions;
    std::printf("| all | | %.2f %% | %.2f %% |\n", 100.0 * all_e / n, 100.0 * all_ie / n);
    return 0;
  }

  const std::string text = kavel::bench::MakeText(chars, 53);
  std::vector<Case> cases;
  std::vector<double> snrs;
  for (double s = from; s <= to + 1e-9; s += 1) snrs.push_back(s);
  for (int pre : {32, 64}) {
    for (double off : {1.5, 4.0}) {
      for (double snr : snrs) {
        for (int p = 0; p < kPositions; ++p) {
          for (int s = 0; s < seeds; ++s) cases.push_back(Case{pre, off, snr, p, s});
        }
      }
    }
  }
  const auto res = RunAll(cases, text, varicode, true, workers);
  std::printf("%zu characters a transmission, %d positions x %d seeds = %d transmissions a point\n",
              text.size(), kPositions, seeds, kPositions * seeds);
  for (int pre : {32, 64}) {
    for (double off : {1.5, 4.0}) {
      std::printf("\npreamble %d reversals (%.0f s), carrier %.1f Hz off, AFC on\n\n", pre,
                  pre / 31.25, off);
      std::printf(
          "| SNR (dB in 3000 Hz) | caught | worst position | best position | timing-free, p | CER "
          "| "
          "CER of caught | ideal: caught | ideal: CER "
          "|\n|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
      for (double snr : snrs) {
        int per_pos[kPositions] = {};
        size_t caught = 0, errors = 0, caught_errors = 0, ic = 0, ie = 0, n = 0;
        for (size_t i = 0; i < cases.size(); ++i) {
          const Case& c = cases[i];
          if (c.preamble != pre || c.offset_hz != off || c.snr_db != snr) continue;
          ++n;
          per_pos[c.position] += res[i].caught;
          caught += res[i].caught;
          errors += res[i].errors;
          if (res[i].caught) caught_errors += res[i].errors;
          ic += res[i].ideal_caught;
          ie += res[i].ideal_errors;
        }
        const int worst = *std::min_element(per_pos, per_pos + kPositions);
        const int best = *std::max_element(per_pos, per_pos + kPositions);
        const double t = static_cast<double>(text.size());
        char of_caught[32] = "-";
        if (caught)
          std::snprintf(of_caught, sizeof of_caught, "%.2f %%",
                        100.0 * caught_errors / (t * caught));
        const double p = TimingIndependence(per_pos, kPositions, seeds);
        std::printf(
            "| %+.0f | %.1f %% | %d / %d | %d / %d | %.2g | %.2f %% | %s | %.1f %% | %.2f %% |\n",
            snr, 100.0 * caught / n, worst, seeds, best, seeds, p, 100.0 * errors / (t * n),
            of_caught, 100.0 * ic / n, 100.0 * ie / (t * n));
      }
    }
  }
  return 0;
}
