// Finds BPSK31 stations in the band's spectrum lines and keeps track of them. A
// station is a bump with a main lobe of about 60 Hz, seen either as the two sidebands
// of its idle reversals 31.25 Hz apart (centre: midway between their peaks) or as the
// rounded hump of its text (centre: the power-weighted middle of its +-16 Hz, which is
// the carrier of a spectrum symmetric about it). A steady tone is too narrow, a keyed
// Morse carrier keeps a line at its centre that PSK does not have, and the lines its
// keying throws out to either side come in mirrored pairs: those are passed over. A
// station is shown once found in several lines close together, its centre averaged
// over them, and forgotten after a stated time without being found (ten seconds). A
// station closer than 22 Hz to one on the air is not started. Time is the count of
// lines fed in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "link/contract.h"

namespace kavel::band {

class Spectrum;

struct FinderConfig {
  // The geometry of the lines: bin spacing, frequency of value 0, values a line, lines
  // a second. FinderConfig::For(spectrum) fills these in.
  double bin_hz = kModemSampleRate / 2048.0;
  double first_hz = 26 * kModemSampleRate / 2048.0;
  size_t bins = 743;
  double line_rate = kModemSampleRate / 512.0;
  // Lines at the start that are looked at by no detector (the spectrum's window is
  // still filling with audio then).
  size_t warmup_lines = 4;
  // Weight of the newest line in the running average the finder looks at, (0, 1].
  double smoothing = 0.25;
  // Least mean excess over the floor (in floor units) across a station's shape, > 0.
  double threshold = 2.0;
  // Narrowest RMS width over +-16 Hz that is taken for a PSK signal; a tone reads
  // about 2.3 Hz, text about 7 Hz, idle reversals 15.6 Hz.
  double min_width_hz = 5.0;
  // Highest level at a text station's centre against its skirts 8 Hz away: PSK text
  // reads about 2 over a few seconds (now and then up to 3), a keyed Morse carrier 4
  // or more, > 0.
  double max_carrier = 2.5;
  // Lines a new station must be found in, within confirm_window_s, before it is shown.
  size_t confirm_lines = 6;
  double confirm_window_s = 1.5;
  // Seconds without being found after which a station is forgotten, > 0.
  double drop_after_s = 10;
  // Stations tracked at most (those shown and those being confirmed), >= 1.
  size_t max_stations = 512;

  static FinderConfig For(const Spectrum& spectrum);
};

// A station the finder has confirmed.
struct Station {
  uint32_t id = 0;       // the same while the station is tracked, never reused
  double centre_hz = 0;  // measured carrier frequency
  double level_db = 0;   // mean excess over the noise floor across its shape, in dB
  double first_seen_s = 0;
  double last_seen_s = 0;
  bool on_air = false;  // found in the latest line
};

// One station-shaped bump in one line, before tracking.
struct Detection {
  double centre_hz = 0;
  double width_hz = 0;  // RMS width over +-16 Hz
  double score = 0;     // mean excess over the floor across the shape
  float carrier = 0;    // level at the centre against the skirts (text) or sidebands (idle)
};

class SignalFinder {
 public:
  // Throws std::invalid_argument naming the first setting out of range.
  explicit SignalFinder(const FinderConfig& config = {});

  const FinderConfig& config() const noexcept { return config_; }

  // Feeds whole lines (config().bins values each); returns how many it took. The
  // finder reads the noise floor from the lines themselves (NoiseFloorOf), unless
  // `floors` holds it for each line already (a spectrum's raw_floor()).
  size_t process(std::span<const float> lines, std::span<const float> floors = {}) noexcept;

  // The confirmed stations, in order of frequency.
  const std::vector<Station>& stations() const noexcept { return shown_; }
  // The bumps found in the latest line, in order of frequency (for the picture).
  const std::vector<Detection>& detections() const noexcept { return detections_; }
  // Seconds of lines fed in since construction or reset().
  double now_s() const noexcept { return static_cast<double>(lines_) / config_.line_rate; }
  // The confirmed station whose centre is nearest hz, within max_hz; nullptr if none.
  const Station* Nearest(double hz, double max_hz) const noexcept;

  // A receiver reading station `id` (a confirmed one) in the latest line: it counts as
  // found there, and its centre is the receiver's. Stations closer than a main lobe
  // pull each other's measured centre towards the middle of the pair; a receiver locked
  // onto one of them is not pulled, so the finder keeps both apart.
  void Heard(uint32_t id, double centre_hz) noexcept;

  // Back to the state of a new SignalFinder.
  void reset() noexcept;

 private:
  struct Track {
    Station station;
    double centre_sum = 0;  // measurements while being confirmed
    double level_sum = 0;
    size_t hits = 0;
    bool confirmed = false;
    bool found = false;  // in this line
    bool dead = false;   // merged into an older station
    bool heard = false;  // read by a receiver in the latest line
    double rate = 0;     // share of recent lines it was found in, once confirmed
  };

  void Detect(float floor) noexcept;
  void TakeOut(double hz) noexcept;
  bool Refine(double start_index, Detection* out) const noexcept;
  bool RefineIdle(double start_index, Detection* out) const noexcept;
  double Excess(double index) const noexcept;
  double SlowExcess(double index) const noexcept;
  void Update() noexcept;

  FinderConfig config_;
  std::vector<float> average_;  // running average of the lines
  float line_floor_ = 0;        // running average of each line's noise floor
  std::vector<float> slow_;     // a running average over about 2 s
  float floor_ = 0;             // of the latest line
  std::vector<float> excess_;   // (average - floor) / floor
  std::vector<float> score_;
  std::vector<float> text_;  // the text hump's match at each bin
  std::vector<float> box_;   // excess summed over each bin and its two neighbours
  std::vector<uint8_t> idle_;      // whether a bin's score is that of the sideband pair
  std::vector<float> pair_;        // the sideband pair's score at each bin
  std::vector<float> text_shape_;  // weights of a text station's hump, bins from its centre
  std::vector<double> take_out_;   // TakeOut's weights, at a centre between bins
  std::vector<Detection> detections_;
  std::vector<Detection> carriers_;  // narrow or carrier-topped bumps of the latest line
  std::vector<Track> tracks_;
  std::vector<Station> shown_;
  uint64_t lines_ = 0;
  uint32_t next_id_ = 1;
};

}  // namespace kavel::band
