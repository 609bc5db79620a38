// Receive trace: one noisy run of the sensitivity benchmark's signal through the
// modem and the terminal's receiver in this process, printed over time: the receive
// frequency, carrier detect, how many decisions fell and where they fell against
// the symbols sent, the spread of DecisionPhase, phase jumps seen by the symbol
// clock, and bit errors against a noiseless on-frequency decode of the same file.
// For finding out why a run copies what it does, not for figures.
//
// With --seeds N it runs N noise seeds instead and gives one line each: where
// carrier detect came on, bit errors, CER, and then the errors at each symbol of the
// preamble over all seeds. --taps sets the modem's receive filter length, --shift
// puts that many audio samples of silence in front of the signal.
//
// usage: rx_trace [--snr DB] [--offset HZ] [--seed N] [--chars N] [--no-afc]
//                 [--seeds N] [--taps N] [--shift SAMPLES] [--window SYMBOLS]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/offline_terminal.h"
#include "bench/bench_tools.h"
#include "terminal/tuner.h"
#include "terminal/terminal.h"
#include "modem/wav_file.h"

namespace {

using namespace kavel;

struct Decision {
  size_t sample = 0;  // phase sample index (16 audio samples each)
  bool bit = false;
  uint8_t phase = 0;  // DecisionPhase
  double rx_freq = 0;
  bool dcd = false;
  int jumps = 0;  // jumps the clock saw since the previous decision
};

// Runs audio through a fresh terminal and returns every decision.
std::vector<Decision> Decode(const std::vector<float>& audio, double freq, bool afc, size_t taps,
                             std::string* text) {
  std::vector<Decision> out;
  OfflineTerminal terminal;
  OfflineSettings settings;
  settings.freq_hz = freq;
  settings.afc = afc;
  settings.matched_length = taps;
  std::string error;
  text->clear();
  if (!terminal.Start(
          settings, ProgramDirectory(),
          [text](uint8_t c) { text->push_back(static_cast<char>(c)); }, &error)) {
    std::fprintf(stderr, "rx_trace: %s\n", error.c_str());
    std::exit(1);
  }
  const ReceiverState& rx = terminal.terminal().receiver().state();
  const Tuner& frequencies = terminal.terminal().tuner();
  int jumps = 0;
  for (size_t k = 0; (k + 1) * kAudioSamplesPerPhaseSample <= audio.size(); ++k) {
    const int16_t before = rx.SymbolClock;
    const uint8_t jump_before = rx.JumpPhase;
    terminal.Receive(
        std::span(audio).subspan(k * kAudioSamplesPerPhaseSample, kAudioSamplesPerPhaseSample));
    const int moved = int{rx.SymbolClock} - int{before};
    // Without a jump the clock moves by exactly one sample's 4096 (or that less a turn).
    if (rx.JumpPhase != jump_before || (moved != 4096 && moved != 4096 - 65536)) ++jumps;
    if (moved < -32768) {
      out.push_back(Decision{k, rx.DecisionPhase < 128, rx.DecisionPhase, frequencies.RxFreq(),
                             rx.DcdOn, jumps});
      jumps = 0;
    }
  }
  return out;
}

// For each decision the index of the reference decision nearest in time, or SIZE_MAX
// when none lies within 8 phase samples (half a symbol).
std::vector<size_t> Match(const std::vector<Decision>& got, const std::vector<Decision>& ref) {
  std::vector<size_t> m(got.size(), SIZE_MAX);
  size_t j = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    const size_t t = got[i].sample;
    while (j + 1 < ref.size() && ref[j + 1].sample <= t) ++j;
    size_t k = j;
    if (k + 1 < ref.size() && ref[k + 1].sample - t < (t > ref[k].sample ? t - ref[k].sample : 0))
      ++k;
    const long off = static_cast<long>(t) - static_cast<long>(ref[k].sample);
    if (std::labs(off) <= 8) m[i] = k;
  }
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  double snr = -9, offset = 5;
  unsigned seed = 1500;
  size_t chars = 2000, window = 64, taps = 0, shift = 0;
  int seeds = 0;
  bool afc = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : "0";
    if (a == "--snr") snr = std::atof(v), ++i;
    if (a == "--offset") offset = std::atof(v), ++i;
    if (a == "--seed") seed = static_cast<unsigned>(std::atoi(v)), ++i;
    if (a == "--seeds") seeds = std::atoi(v), ++i;
    if (a == "--chars") chars = std::strtoul(v, nullptr, 10), ++i;
    if (a == "--window") window = std::max<size_t>(1, std::strtoul(v, nullptr, 10)), ++i;
    if (a == "--shift") shift = std::strtoul(v, nullptr, 10), ++i;
    if (a == "--taps") taps = std::strtoul(v, nullptr, 10), ++i;
    if (a == "--no-afc") afc = false;
  }
  const auto dir =
      std::filesystem::temp_directory_path() / ("kavel_trace_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string text = bench::MakeText(chars);
  const std::string text_path = (dir / "text.txt").string();
  const std::string clean_path = (dir / "clean.wav").string();
  const std::string noisy_path = (dir / "noisy.wav").string();
  std::ofstream(text_path, std::ios::binary) << text;
  const double rx = 1000.0;
  std::vector<float> clean;
  std::string error;
  if (bench::RunTool("kavel-encode", {"--freq", std::to_string(rx + offset), text_path, clean_path},
                     "") != 0 ||
      !ReadWav(clean_path, &clean, &error)) {
    std::fprintf(stderr, "rx_trace: kavel-encode failed %s\n", error.c_str());
    return 1;
  }
  // Audio samples of silence in front: moves the symbols against the modem's clock.
  clean.insert(clean.begin(), shift, 0.0f);
  const double power = bench::KeyedPower(clean);
  // The reference: the clean file decoded on its own frequency, no AFC.
  std::string ref_text;
  const std::vector<Decision> ref = Decode(clean, rx + offset, false, taps, &ref_text);
  std::printf("reference decode: %zu decisions, text %s\n", ref.size(),
              ref_text == text ? "exact" : "NOT exact");
  // The first decision of the preamble: the first reversal of the reference.
  size_t preamble = 0;
  while (preamble < ref.size() && ref[preamble].bit) ++preamble;

  auto noisy_run = [&](unsigned s, std::vector<Decision>* got, std::string* got_text) {
    std::vector<float> noisy = bench::AddNoise(clean, power, snr, s);
    size_t clipped = 0;
    float peak = 0;
    for (float x : noisy) {
      peak = std::max(peak, std::fabs(x));
      clipped += std::fabs(x) > 1.0f;
    }
    // Through a file as the benchmark does: 16 bits, clipped at full scale.
    if (!WriteWav(noisy_path, noisy, &error) || !ReadWav(noisy_path, &noisy, &error)) {
      std::fprintf(stderr, "rx_trace: %s\n", error.c_str());
      std::exit(1);
    }
    *got = Decode(noisy, rx, afc, taps, got_text);
    return std::make_pair(peak, clipped);
  };

  if (seeds > 0) {
    // One line a seed: acquisition, bit errors and characters.
    std::printf("seed | DCD on at symbol (from preamble) | bit errors / matched | CER | clipped\n");
    size_t opened = 0, all_err = 0, all_n = 0, all_cer = 0;
    // Errors at each symbol of the preamble (and the first text), over all seeds.
    constexpr size_t kLead = 48;
    size_t lead_err[kLead] = {}, lead_n[kLead] = {};
    double lead_q[kLead] = {};
    for (int r = 0; r < seeds; ++r) {
      std::vector<Decision> got;
      std::string got_text;
      const auto [peak, clipped] = noisy_run(seed + static_cast<unsigned>(r), &got, &got_text);
      const auto m = Match(got, ref);
      size_t first_dcd = SIZE_MAX, errors = 0, n = 0;
      for (size_t i = 0; i < got.size(); ++i) {
        if (got[i].dcd && first_dcd == SIZE_MAX) first_dcd = i;
        if (m[i] == SIZE_MAX || m[i] < preamble) continue;
        if (m[i] - preamble < kLead) {
          const size_t k = m[i] - preamble;
          ++lead_n[k];
          lead_err[k] += got[i].bit != ref[m[i]].bit;
          int q = static_cast<uint8_t>(got[i].phase - 64 - (ref[m[i]].bit ? 0 : 128));
          lead_q[k] += q >= 128 ? q - 256 : q;
        }
        ++n;
        errors += got[i].bit != ref[m[i]].bit;
      }
      const size_t cer = bench::EditDistance(text, got_text);
      opened += first_dcd != SIZE_MAX;
      all_err += errors;
      all_n += n;
      all_cer += cer;
      std::printf("%4u | %6ld | %5zu / %5zu (%.2f %%) | %6.2f %% | %zu (peak %.2f)\n",
                  seed + static_cast<unsigned>(r),
                  first_dcd == SIZE_MAX ? -1L : static_cast<long>(first_dcd - preamble), errors, n,
                  100.0 * static_cast<double>(errors) / static_cast<double>(n),
                  100.0 * static_cast<double>(cer) / static_cast<double>(text.size()), clipped,
                  peak);
    }
    std::printf(
        "symbol from the first reversal: errors / runs matched, mean phase change beyond ideal\n");
    for (size_t k = 0; k < kLead; ++k) {
      std::printf("%2zu: %zu/%zu %+.1f%s", k, lead_err[k], lead_n[k],
                  lead_n[k] ? lead_q[k] / static_cast<double>(lead_n[k]) : 0.0,
                  k % 6 == 5 ? "\n" : "   ");
    }
    std::printf("all: DCD opened %zu / %d, BER %.3f %%, CER %.2f %%\n", opened, seeds,
                100.0 * static_cast<double>(all_err) / static_cast<double>(all_n),
                100.0 * static_cast<double>(all_cer) /
                    static_cast<double>(text.size() * static_cast<size_t>(seeds)));
    std::filesystem::remove_all(dir);
    return 0;
  }

  std::vector<Decision> got;
  std::string got_text;
  const auto [peak, clipped] = noisy_run(seed, &got, &got_text);
  std::printf(
      "keyed power %.4f, noise rms %.1f times the signal's (in 4000 Hz); after fitting to full "
      "scale "
      "peak %.2f, %zu samples clipped\n",
      power, std::sqrt(1.6 / std::pow(10.0, snr / 10)), peak, clipped);
  size_t first_dcd = got.size();
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i].dcd) {
      first_dcd = i;
      break;
    }
  }
  std::printf(
      "preamble at decision %zu; carrier detect first on at decision %zu; %zu characters out, CER "
      "%.2f %%\n\n",
      preamble, first_dcd, got_text.size(),
      100.0 * static_cast<double>(bench::EditDistance(text, got_text)) / static_cast<double>(text.size()));
  const auto m = Match(got, ref);
  {
    // q over the whole run, apart for steady and reversed symbols sent: its mean
    // shows the offset left over, its spread the noise and intersymbol smearing.
    double sum[2] = {}, sq[2] = {};
    size_t cnt[2] = {}, hist[2][16] = {};
    for (size_t i = 0; i < got.size(); ++i) {
      if (m[i] == SIZE_MAX || m[i] < preamble) continue;
      const int b = ref[m[i]].bit ? 1 : 0;
      int q = static_cast<uint8_t>(got[i].phase - 64 - (b ? 0 : 128));  // 0..255
      if (q >= 128) q -= 256;                                           // -128..127
      sum[b] += q;
      sq[b] += q * q;
      ++cnt[b];
      ++hist[b][(q + 128) / 16];
    }
    for (int b = 0; b < 2; ++b) {
      const double n = static_cast<double>(std::max<size_t>(1, cnt[b]));
      const double mean = sum[b] / n;
      std::printf(
          "%s sent: %zu, phase change beyond the ideal mean %+.1f sd %.1f units; in 16s from -128:",
          b ? "steady  " : "reversal", cnt[b], mean,
          std::sqrt(std::max(0.0, sq[b] / n - mean * mean)));
      for (size_t h : hist[b]) std::printf(" %zu", h);
      std::printf("\n");
    }
    std::printf("\n");
  }
  std::printf(
      "  time s | RxFreq   | DCD%% | dec | matched off sd | bit err | jumps/sym | "
      "deviation q from the ideal: <-48 -48..-16 -16..16 16..48 >48\n");
  for (size_t start = 0; start < got.size(); start += window) {
    const size_t end = std::min(got.size(), start + window);
    size_t dcd = 0, matched = 0, errors = 0, jumps = 0;
    double off_sum = 0, off_sq = 0;
    size_t hist[5] = {};
    for (size_t i = start; i < end; ++i) {
      const Decision& d = got[i];
      dcd += d.dcd;
      jumps += static_cast<size_t>(d.jumps);
      if (m[i] != SIZE_MAX) {
        const double off = static_cast<double>(d.sample) - static_cast<double>(ref[m[i]].sample);
        ++matched;
        off_sum += off;
        off_sq += off * off;
        errors += d.bit != ref[m[i]].bit;
      }
      // Deviation from the nearer ideal, positive when the phase fell by more.
      const int q = (static_cast<int>(d.phase) & 127) - 64;  // -64..63
      hist[q < -48 ? 0 : q < -16 ? 1 : q < 16 ? 2 : q < 48 ? 3 : 4]++;
    }
    const double n = static_cast<double>(end - start);
    const double mean = matched ? off_sum / static_cast<double>(matched) : 0;
    const double sd =
        matched ? std::sqrt(std::max(0.0, off_sq / static_cast<double>(matched) - mean * mean)) : 0;
    std::printf(
        "%8.1f | %8.3f | %3.0f | %3zu | %3zu %+5.2f %4.2f | %3zu     | %5.2f     | %4zu %4zu %4zu "
        "%4zu %4zu\n",
        static_cast<double>(got[start].sample) * 16 / 8000, got[end - 1].rx_freq,
        100.0 * static_cast<double>(dcd) / n, end - start, matched, mean, sd, errors,
        static_cast<double>(jumps) / n, hist[0], hist[1], hist[2], hist[3], hist[4]);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
