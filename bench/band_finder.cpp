// The band view's front end on a generated band (bench/band_generator): what the
// spectrum and the signal finder cost per second of audio, one thread, and how well
// the finder finds the stations of the truth file: when each is first shown, how far
// its centre is from the truth at the end, and which stations it shows that are not
// there. With --png it writes the band view (waterfall over the browser panel) as it
// stands at the end of the file.
//
// usage: band_finder BAND.wav TRUTH.txt [--png OUT.png] [--runs N]
#include <png.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "band/band_view.h"
#include "band/browser_view.h"
#include "band/signal_finder.h"
#include "band/spectrum.h"
#include "band/waterfall.h"
#include "modem/wav_file.h"

namespace {

using namespace kavel;
using namespace kavel::band;

// CPU time of the calling thread alone, so time spent waiting or taken by other processes does not
// count. Only the difference of two readings taken on the same thread means anything.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Truth {
  double hz = 0;
  double snr_db = 0;
  double start_s = 0;
};

// A line counts when its first three fields parse; the scan stops after start_s, so the clock
// error, key-down level and text that follow are ignored. A file that cannot be opened gives an
// empty list, just as an empty one does, and every station shown then counts as not in the truth.
std::vector<Truth> ReadTruth(const std::string& path) {
  std::vector<Truth> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    Truth t;
    if (std::sscanf(line.c_str(), "freq_hz=%lf snr_db=%lf start_s=%lf", &t.hz, &t.snr_db,
                    &t.start_s) == 3) {
      out.push_back(t);
    }
  }
  return out;
}

// Unpacks each 0xRRGGBB pixel into three bytes in the order red, green, blue, so 0x55FF55 becomes
// 55 FF 55. The rows are packed without padding, which is what the row stride of 0 tells libpng.
bool WritePng(const RgbImage& image, const std::string& path) {
  std::vector<uint8_t> bytes;
  for (uint32_t p : image.pixels()) {
    bytes.push_back(static_cast<uint8_t>(p >> 16));
    bytes.push_back(static_cast<uint8_t>(p >> 8));
    bytes.push_back(static_cast<uint8_t>(p));
  }
  // The simplified libpng API needs the structure zeroed and its version set before the call.
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width());
  png.height = static_cast<png_uint_32>(image.height());
  png.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&png, path.c_str(), 0, bytes.data(), 0, nullptr) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  std::string png_path;
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--png" && i + 1 < argc) {
      png_path = argv[++i];
    } else if (a == "--runs" && i + 1 < argc) {
      // Text that is no number reads as 0 and is raised to 1. At least one run is needed, because
      // the cost loop also fills the lines and floors that the accuracy pass reads.
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      // An unknown option, or one lacking its value, lands here too; with both files given, the
      // count check below then rejects it.
      files.push_back(a);
    }
  }
  if (files.size() != 2) {
    std::fprintf(stderr, "usage: band_finder BAND.wav TRUTH.txt [--png OUT.png] [--runs N]\n");
    return 2;
  }
  std::vector<float> audio;
  std::string error;
  if (!ReadWav(files[0], &audio, &error)) {
    std::fprintf(stderr, "band_finder: %s\n", error.c_str());
    return 1;
  }
  const auto truth = ReadTruth(files[1]);
  const double seconds = static_cast<double>(audio.size()) / 8000;

  // Cost: each stage on its own over the whole file, best of `runs`.
  Spectrum spectrum;
  const size_t width = spectrum.bins();
  // One flat buffer, line l starting at l * width, with its noise floor at floors[l]. Both are
  // sized before the clock starts, so allocating them is not timed.
  std::vector<float> lines(spectrum.lines_for(audio.size()) * width),
      floors(spectrum.lines_for(audio.size()));
  double spectrum_cpu = 1e9, finder_cpu = 1e9, waterfall_cpu = 1e9;
  size_t n = 0;
  for (int r = 0; r < runs; ++r) {
    spectrum.reset();
    double t0 = CpuSeconds();
    n = 0;
    for (size_t at = 0; at < audio.size(); at += 256) {  // in blocks as the modem reads them
      const auto in =
          std::span<const float>(audio).subspan(at, std::min<size_t>(256, audio.size() - at));
      // The call returns how many lines this block completed, and n moves both write positions on:
      // after 3 lines the next goes to 3 * width and its floor to index 3.
      n += spectrum.process(in, std::span(lines).subspan(n * width), std::span(floors).subspan(n));
    }
    // The smallest of the runs is kept, since interference from the rest of the machine only adds
    // time.
    spectrum_cpu = std::min(spectrum_cpu, CpuSeconds() - t0);
    // Built before the clock is read again, so the cost is that of processing alone.
    SignalFinder finder(FinderConfig::For(spectrum));
    t0 = CpuSeconds();
    finder.process(std::span(lines).first(n * width));
    finder_cpu = std::min(finder_cpu, CpuSeconds() - t0);
    Waterfall waterfall(BandWaterfallLayout(), {spectrum.frequency(0), spectrum.bin_hz(), width});
    t0 = CpuSeconds();
    for (size_t l = 0; l < n; ++l)
      waterfall.process(std::span(lines).subspan(l * width, width), floors[l]);
    waterfall_cpu = std::min(waterfall_cpu, CpuSeconds() - t0);
  }
  std::printf("audio: %.0f s, %zu lines (%.1f a second), %zu stations in the truth file\n", seconds,
              n, spectrum.line_rate(), truth.size());
  std::printf("cpu per second of audio: spectrum %.1f us, finder %.1f us, waterfall rows %.1f us\n",
              spectrum_cpu / seconds * 1e6, finder_cpu / seconds * 1e6,
              waterfall_cpu / seconds * 1e6);
  std::printf("share of one core: spectrum + finder %.4f %%, with the waterfall rows %.4f %%\n",
              (spectrum_cpu + finder_cpu) / seconds * 100,
              (spectrum_cpu + finder_cpu + waterfall_cpu) / seconds * 100);

  // Accuracy, line by line as the band view will see it.
  SignalFinder finder(FinderConfig::For(spectrum));
  // Fed in step with the finder, so that picture and stations both stand at the end of the file
  // when the PNG is drawn.
  Waterfall waterfall(BandWaterfallLayout(), {spectrum.frequency(0), spectrum.bin_hz(), width});
  // -1 means not seen yet. first_any is set by a station within 10 Hz of the truth, first_shown by
  // one within 1 Hz.
  std::vector<double> first_shown(truth.size(), -1), first_any(truth.size(), -1);
  std::vector<double> worst_later(truth.size(), 0);  // from 2 s after first within 1 Hz
  size_t false_seen = 0;
  // Ids already reported, so that a false station staying on for many lines counts once.
  std::vector<uint32_t> false_ids;
  for (size_t l = 0; l < n; ++l) {
    const auto line = std::span<const float>(lines).subspan(l * width, width);
    finder.process(line);
    waterfall.process(line, floors[l]);
    for (const auto& s : finder.stations()) {
      bool real = false;
      for (size_t i = 0; i < truth.size(); ++i) {
        // The start time is not checked, and the search goes on after a match, so one shown
        // station can serve two truths less than 20 Hz apart.
        if (std::fabs(s.centre_hz - truth[i].hz) <= 10) {
          real = true;
          if (first_any[i] < 0) first_any[i] = finder.now_s();
          const double err = std::fabs(s.centre_hz - truth[i].hz);
          if (first_shown[i] < 0 && err <= 1) first_shown[i] = finder.now_s();
          // Leaves the estimate 2 s to settle: first within 1 Hz at 5.0 s, errors count after 7.0
          // s.
          if (first_shown[i] >= 0 && finder.now_s() > first_shown[i] + 2) {
            worst_later[i] = std::max(worst_later[i], err);
          }
        }
      }
      if (!real && std::find(false_ids.begin(), false_ids.end(), s.id) == false_ids.end()) {
        false_ids.push_back(s.id);
        ++false_seen;
        std::printf("  not in the truth file: %.2f Hz at %.1f s\n", s.centre_hz, finder.now_s());
      }
    }
  }
  std::printf(
      "\n| truth (Hz) | SNR (dB) | start (s) | found (Hz) | error (Hz) | shown after start (s) "
      "| within 1 Hz after start (s) | worst error from 2 s later (Hz) |\n");
  std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  int within = 0;
  double worst = 0;
  for (size_t i = 0; i < truth.size(); ++i) {
    const Station* s = finder.Nearest(truth[i].hz, 10);
    const double err = s ? s->centre_hz - truth[i].hz : NAN;
    if (s && std::fabs(err) <= 1) ++within;
    // Takes in matches more than 1 Hz off as well, which `within` leaves out.
    if (s) worst = std::max(worst, std::fabs(err));
    // Turns a time in the file into a delay from this station's start: shown at 4.73 s with a
    // start of 1.23 s gives 3.50.
    const auto after = [&](double t) {
      char text[32];
      if (t < 0) return std::string("never");
      std::snprintf(text, sizeof text, "%.2f", t - truth[i].start_s);
      return std::string(text);
    };
    char err_text[32];
    std::snprintf(err_text, sizeof err_text, "%+.2f", err);
    // The temporary strings behind these c_str() pointers live until the whole printf call is
    // done.
    std::printf("| %.3f | %+.1f | %.2f | %s | %s | %s | %s | %.2f |\n", truth[i].hz,
                truth[i].snr_db, truth[i].start_s, s ? FrequencyLabel(s->centre_hz).c_str() : "-",
                s ? err_text : "-", after(first_any[i]).c_str(), after(first_shown[i]).c_str(),
                worst_later[i]);
  }
  std::printf(
      "\nfound within 1 Hz at the end: %d of %zu (worst error %.2f Hz); stations shown that are "
      "not "
      "there: %zu (%.1f an hour)\n",
      within, truth.size(), worst, false_seen, static_cast<double>(false_seen) * 3600 / seconds);

  if (!png_path.empty()) {
    BrowserView browser(BandBrowserLayout());
    std::vector<BrowserLine> rows;
    for (const auto& s : finder.stations()) {
      char text[64];
      std::snprintf(text, sizeof text, "%+.0f dB over the noise, since %.0f s", s.level_db,
                    s.first_seen_s);
      rows.push_back({s.centre_hz, text});
    }
    // The station in the middle of the finder's list, index 2 of 5, or 1000 Hz when there is none.
    // It places both markers and is passed to the browser panel as well.
    const double rx = finder.stations().empty()
                          ? 1000
                          : finder.stations()[finder.stations().size() / 2].centre_hz;
    // Has to come before Compose, as setting the markers redraws the scale that goes into the
    // picture.
    waterfall.SetMarkers(rx, rx);
    char title[64];
    std::snprintf(title, sizeof title, "%zu stations", finder.stations().size());
    browser.Draw(rows, rx, title);
    BandViewPicture view;
    view.Compose(waterfall, &browser.image());
    if (!WritePng(view.image(), png_path)) {
      std::fprintf(stderr, "band_finder: cannot write %s\n", png_path.c_str());
      return 1;
    }
    std::printf("band view written to %s\n", png_path.c_str());
  }
  return 0;
}
