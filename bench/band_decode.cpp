// The all-stations decoder on generated bands (bench/band_generator and
// bench/psk_generator.h, an independent generator), three figures:
//
//   band_decode copy BAND.wav TRUTH.txt   runs `kavel-decode --all` on the file as a user
//       would and, per station of the truth file, the block found nearest it (within
//       10 Hz), its frequency error and the CER of its text against what was sent;
//       blocks near no station are listed as false. Beside each, the CER of a reference
//       decoder of the bench's own on that station alone (ReferenceCopy).
//   band_decode noise NOISE.wav           `kavel-decode --all` on noise alone: characters
//       printed (headers apart) per minute of audio.
//   band_decode cost [--seconds S] [--runs N]   the channel bank alone, one thread, on 32
//       stations 80 Hz apart at -6..+10 dB made in-process: CPU time per second of audio
//       and the channels running, best of N.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <complex>
#include <cstdlib>
#include <map>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "band/channel_bank.h"
#include "bench/bench_tools.h"
#include "bench/psk_generator.h"
#include "terminal/terminal.h"
#include "modem/wav_file.h"
#include "platform/posix/posix_files.h"

namespace {

using namespace kavel;

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Truth {
  double hz = 0;
  double snr_db = 0;
  double start_s = 0;
  double clock_ppm = 0;
  double keydown_db = 0;
  std::string text;
};

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      out += s[i + 1] == 'n' ? '\n' : s[i + 1];
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::vector<Truth> ReadTruth(const std::string& path) {
  std::vector<Truth> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    Truth t;
    const size_t at = line.find(" text=");
    if (at == std::string::npos) continue;
    if (std::sscanf(line.c_str(), "freq_hz=%lf snr_db=%lf start_s=%lf clock_ppm=%lf keydown_db=%lf",
                    &t.hz, &t.snr_db, &t.start_s, &t.clock_ppm, &t.keydown_db) >= 3) {
      t.text = Unescape(line.substr(at + 6));
      out.push_back(t);
    }
  }
  return out;
}

struct Block {
  double hz = 0;
  std::string text;
};

// kavel-decode --all's output: a "NNNN.N Hz" line opens each block, a blank line
// separates them; text line ends are the station's own (CR LF as sent).
std::vector<Block> ReadBlocks(const std::string& output) {
  std::vector<Block> blocks;
  size_t at = 0;
  while (at < output.size()) {
    const size_t end = output.find('\n', at);
    const std::string line = output.substr(at, end == std::string::npos ? end : end - at);
    at = end == std::string::npos ? output.size() : end + 1;
    double hz = 0;
    char unit[4] = {};
    if (std::sscanf(line.c_str(), "%lf %3s", &hz, unit) == 2 && std::string(unit) == "Hz" &&
        line.find_first_not_of("0123456789. Hz") == std::string::npos) {
      blocks.push_back({hz, ""});
      continue;
    }
    if (blocks.empty()) continue;
    blocks.back().text += line + "\n";
  }
  // The separator before the next header and the line end the tool adds.
  for (auto& b : blocks) {
    while (!b.text.empty() && (b.text.back() == '\n' || b.text.back() == '\r')) b.text.pop_back();
  }
  return blocks;
}

// Text as compared: line ends as one '\n' (the sender's CR LF or LF alike).
std::string Normal(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != '\r') out += c;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The reference: the station alone, as the truth file has it (frequency, start, clock,
// text, keyed mean over the noise), in white noise of its own, read by a genie-aided
// differential detector that shares no code with the terminal: mixed at the exact
// frequency, the two-symbol matched pulse at each exact symbol centre, each bit the sign
// of Re(z[k] conj(z[k-1])), the bits cut at each "00" into code words looked up in the
// generator's own table. What an ideal differential receiver would copy of that station
// with no neighbour, no timing or carrier to find.
std::string ReferenceCopy(const Truth& t, const bench::Varicode& code, uint64_t seed) {
  constexpr double kRate = 8000;
  bench::PskStation s;
  s.freq_hz = t.hz;
  s.snr_db = t.snr_db;
  s.start_s = t.start_s;
  s.clock_ppm = t.clock_ppm;
  s.text = t.text;
  const double seconds = t.start_s + bench::StationSeconds(s, code) + 1;
  const std::vector<float> audio =
      bench::GenerateBand({s}, {.seconds = seconds, .seed = seed}, code);
  const double baud = 31.25 * (1 + t.clock_ppm * 1e-6);
  const size_t symbols = bench::StationSymbols(s, code).size();
  std::string bits;
  std::complex<double> last = 0;
  for (size_t k = 0; k < symbols; ++k) {
    const double centre = (t.start_s + static_cast<double>(k + 1) / baud) * kRate;
    const std::complex<double> z = bench::IdealReading(audio, std::lround(centre), t.hz);
    if (k > 0) bits += std::real(z * std::conj(last)) > 0 ? '1' : '0';
    last = z;
  }
  std::map<std::string, char> words;
  for (size_t c = 0; c < code.size(); ++c)
    if (!code[c].empty()) words.emplace(code[c], static_cast<char>(c));
  std::string text, word;
  for (size_t i = 0; i < bits.size(); ++i) {
    if (bits[i] == '0' && i + 1 < bits.size() && bits[i + 1] == '0') {
      if (!word.empty()) {
        const auto it = words.find(word);
        if (it != words.end()) text += it->second;
        word.clear();
      }
      ++i;
      continue;
    }
    word += bits[i];
  }
  return text;
}

std::string Decode(const std::string& wav) {
  const std::string out = "/tmp/band_decode." + std::to_string(getpid()) + ".txt";
  const int rc = bench::RunTool("kavel-decode", {"--all", wav}, out);
  if (rc != 0) {
    std::fprintf(stderr, "band_decode: kavel-decode --all %s failed (%d)\n", wav.c_str(), rc);
    std::exit(1);
  }
  std::string text = bench::Slurp(out);
  std::remove(out.c_str());
  return text;
}

int Copy(const std::string& wav, const std::string& truth_path) {
  const std::vector<Truth> truth = ReadTruth(truth_path);
  if (truth.empty()) {
    std::fprintf(stderr, "band_decode: no stations in %s\n", truth_path.c_str());
    return 1;
  }
  const std::vector<Block> blocks = ReadBlocks(Decode(wav));
  bench::Varicode code;
  std::string error;
  if (!bench::LoadVaricode(bench::BinDir() + "/alphabet.dat", &code, &error)) {
    std::fprintf(stderr, "band_decode: %s\n", error.c_str());
    return 1;
  }
  // The reference's copies, one station alone each, on the machine's cores.
  const int workers = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 6u));
  const auto copies = bench::Forked(truth.size(), workers, [&](size_t i) {
    const std::string sent = Normal(truth[i].text);
    const std::string got = Normal(ReferenceCopy(truth[i], code, 1000 + i));
    return std::vector<double>{static_cast<double>(bench::EditDistance(sent, got)) /
                               static_cast<double>(sent.size())};
  });
  std::vector<bool> used(blocks.size(), false);
  std::printf(
      "| truth (Hz) | SNR, keyed mean (dB) | key-down (dB in 2500 Hz) | found | error (Hz) | sent "
      "| received | CER | reference alone: CER |\n");
  std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  int found = 0, copied = 0, reference_copied = 0;
  for (size_t ti = 0; ti < truth.size(); ++ti) {
    const Truth& t = truth[ti];
    const double ref = copies[ti].empty() ? 1.0 : copies[ti][0];
    reference_copied += ref <= 0.01;
    int best = -1;
    for (size_t i = 0; i < blocks.size(); ++i) {
      if (std::fabs(blocks[i].hz - t.hz) <= 10 &&
          (best < 0 ||
           std::fabs(blocks[i].hz - t.hz) < std::fabs(blocks[static_cast<size_t>(best)].hz - t.hz)))
        best = static_cast<int>(i);
    }
    const std::string sent = Normal(t.text);
    if (best < 0) {
      std::printf("| %.3f | %+.1f | %+.1f | - | - | %zu | 0 | 100 %% | %.2f %% |\n", t.hz,
                  t.snr_db, t.keydown_db, sent.size(), ref * 100);
      continue;
    }
    used[static_cast<size_t>(best)] = true;
    const Block& b = blocks[static_cast<size_t>(best)];
    const std::string got = Normal(b.text);
    const double cer =
        static_cast<double>(bench::EditDistance(sent, got)) / static_cast<double>(sent.size());
    const double err = b.hz - t.hz;
    found += std::fabs(err) <= 1.05;  // the header is rounded to tenths
    copied += cer <= 0.01;
    std::printf("| %.3f | %+.1f | %+.1f | %.1f | %+.2f | %zu | %zu | %.2f %% | %.2f %% |\n", t.hz,
                t.snr_db, t.keydown_db, b.hz, err, sent.size(), got.size(), cer * 100, ref * 100);
  }
  size_t false_blocks = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (used[i]) continue;
    ++false_blocks;
    std::printf("  not in the truth file: %.1f Hz, %zu characters\n", blocks[i].hz,
                blocks[i].text.size());
  }
  std::printf(
      "\nfound within 1 Hz: %d of %zu; CER <= 1 %%: %d of %zu; blocks near no station: %zu; "
      "reference alone CER <= 1 %%: %d of %zu\n",
      found, truth.size(), copied, truth.size(), false_blocks, reference_copied, truth.size());
  return 0;
}

int Noise(const std::string& wav) {
  const std::vector<Block> blocks = ReadBlocks(Decode(wav));
  size_t chars = 0;
  for (const Block& b : blocks) chars += b.text.size();
  // The length of the audio, from the file's own reader.
  std::string error;
  auto reader = WavReader::Open(wav, &error);
  if (!reader) {
    std::fprintf(stderr, "band_decode: %s\n", error.c_str());
    return 1;
  }
  std::vector<float> buf(1 << 15);
  size_t samples = 0;
  for (size_t n; (n = reader->Read(buf)) > 0;) samples += n;
  const double minutes = static_cast<double>(samples) / 8000 / 60;
  std::printf("noise alone: %.1f min, %zu stations printed, %zu characters: %.2f a minute\n",
              minutes, blocks.size(), chars, static_cast<double>(chars) / minutes);
  return 0;
}

int Cost(double seconds, int runs) {
  bench::Varicode code;
  std::string error;
  if (!bench::LoadVaricode(bench::BinDir() + "/alphabet.dat", &code, &error)) {
    std::fprintf(stderr, "band_decode: %s\n", error.c_str());
    return 1;
  }
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> offset(-3, 3), start(0, 3), ppm(-50, 50),
      phase(0, 6.2831853);
  std::vector<bench::PskStation> stations;
  for (int i = 0; i < 32; ++i) {
    bench::PskStation s;
    s.freq_hz = 340 + 80.0 * i + offset(rng);
    s.snr_db = -6 + 16.0 * (i % 8) / 7;
    s.start_s = start(rng);
    s.clock_ppm = ppm(rng);
    s.phase = phase(rng);
    s.text = bench::MakeText(static_cast<size_t>(seconds * 5), 500 + static_cast<unsigned>(i));
    while (!s.text.empty() && s.start_s + bench::StationSeconds(s, code) > seconds - 1)
      s.text.resize(s.text.size() * 9 / 10);
    stations.push_back(s);
  }
  const std::vector<float> audio = bench::GenerateBand(stations, {.seconds = seconds}, code);

  PosixFileSystem files;
  Alphabet alphabet;
  if (!LoadAlphabet(&files, FindAlphabetFile(&files, bench::BinDir()), &alphabet)) {
    std::fprintf(stderr, "band_decode: cannot load the alphabet\n");
    return 1;
  }
  double best = 1e9;
  size_t most = 0, chars = 0;
  for (int r = 0; r < runs; ++r) {
    band::ChannelBank bank(&alphabet);
    most = 0;
    const double t0 = CpuSeconds();
    for (size_t at = 0; at < audio.size(); at += 256) {  // as the modem's audio comes in
      bank.process(std::span(audio).subspan(at, std::min<size_t>(256, audio.size() - at)));
      most = std::max(most, bank.channels().size());
    }
    best = std::min(best, CpuSeconds() - t0);
    chars = 0;
    for (const auto* c : bank.channels()) chars += c->text.size();
  }
  std::printf("channel bank: %.0f s of 32 stations, up to %zu channels at once, %zu characters\n",
              seconds, most, chars);
  std::printf("cpu, best of %d: %.3f s, %.2f %% of one core (%.1f times real time)\n", runs, best,
              best / seconds * 100, seconds / best);
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: band_decode copy BAND.wav TRUTH.txt | noise NOISE.wav | cost [--seconds S] "
               "[--runs N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string mode = argv[1];
  if (mode == "copy" && argc == 4) return Copy(argv[2], argv[3]);
  if (mode == "noise" && argc == 3) return Noise(argv[2]);
  if (mode == "cost") {
    double seconds = 60;
    int runs = 3;
    for (int i = 2; i < argc; ++i) {
      const std::string a = argv[i];
      if (a == "--seconds" && i + 1 < argc) {
        seconds = std::atof(argv[++i]);
      } else if (a == "--runs" && i + 1 < argc) {
        runs = std::atoi(argv[++i]);
      } else {
        return Usage();
      }
    }
    if (!(seconds >= 10) || runs < 1) return Usage();
    return Cost(seconds, runs);
  }
  return Usage();
}
