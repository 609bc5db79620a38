#include "band/signal_finder.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "band/spectrum.h"

namespace kavel::band {
namespace {

constexpr double kIdleOffsetHz = 31.25 / 2;  // the reversals' sidebands
constexpr double kShapeHalfHz = 28;          // the text hump's weights reach this far
constexpr double kCentreHalfHz = 16;         // the centre and width are measured over this
constexpr double kPeakSpacingHz = 12;        // a bump is the highest score this far around
constexpr float kSlowWeight = 1.0f / 32;     // of the latest line in the slow average
constexpr double kIdleCarrierMax = 0.5;      // of the sidebands' level at the centre
constexpr double kGhostPartner = 0.5;  // of the sidebands' level, for a tone that pairs them off
constexpr double kSharedPair = 0.5;    // of a pair's score, for the pair it shares a tone with
constexpr double kSharedToneRatio = 5;  // the most a shared tone outweighs each outer one
constexpr double kMatchHz = 10;
constexpr double kKeyingReachHz = 250;  // how far a CW carrier's keying lines are looked for
constexpr double kKeyingRatio = 4;      // how much louder than a bump that carrier must be
constexpr double kKeyingTwin = 0.5;     // and the twin's score against the bump's              // a
                                        // detection belongs to a station this near
constexpr double kCentreWeight = 1.0 / 32;  // of a new measurement in a shown station
// Between two stations 40 Hz apart their skirts can add up to a third bump now and
// then, half-way; a station on the air keeps any other this near from being started.
// Two stations 25 Hz apart are both kept.
constexpr double kMinSpacingHz = 22;
constexpr double kCrowdingHoldS = 3;      // "on the air": found within this long
constexpr double kRateWeight = 1.0 / 16;  // of the latest line in a station's hit rate
constexpr double kSteadyRate = 0.5;       // a hit rate that holds its neighbourhood

// Power of a text station's spectrum at `hz` from its carrier, against its centre: the
// raised-cosine pulse two symbols long has the spectrum of a Hann window of 64 ms.
double TextShape(double hz) {
  const double x = std::fabs(hz) * 2 / 31.25;
  if (x < 1e-9) return 1;
  if (std::fabs(x - 1) < 1e-9) return 0.25;
  const double sinc = std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
  const double w = sinc / (1 - x * x);
  return w * w;
}

void Check(const FinderConfig& c) {
  if (!(c.bin_hz > 0) || !std::isfinite(c.bin_hz))
    throw std::invalid_argument("bin width must be positive");
  if (!(c.first_hz >= 0) || !std::isfinite(c.first_hz)) {
    throw std::invalid_argument("first frequency must be zero or more");
  }
  if (c.bin_hz > kIdleOffsetHz / 2) {
    throw std::invalid_argument(
        "bin width must be at most 7.8 Hz to tell the idle sidebands apart");
  }
  if (c.bins < 16) throw std::invalid_argument("bins must be at least 16");
  if (!(c.line_rate > 0) || !std::isfinite(c.line_rate))
    throw std::invalid_argument("line rate must be positive");
  if (!(c.smoothing > 0) || !(c.smoothing <= 1))
    throw std::invalid_argument("smoothing must be in (0, 1]");
  if (!(c.threshold > 0) || !std::isfinite(c.threshold))
    throw std::invalid_argument("threshold must be positive");
  if (!(c.min_width_hz >= 0) || !(c.min_width_hz < kCentreHalfHz)) {
    throw std::invalid_argument("minimum width must be in [0, 16) Hz");
  }
  if (!(c.max_carrier > 0) || !std::isfinite(c.max_carrier))
    throw std::invalid_argument("carrier limit must be positive");
  if (c.confirm_lines < 1) throw std::invalid_argument("confirm lines must be at least 1");
  if (!(c.confirm_window_s > 0)) throw std::invalid_argument("confirm window must be positive");
  if (!(c.drop_after_s > 0)) throw std::invalid_argument("drop time must be positive");
  if (c.max_stations < 1) throw std::invalid_argument("maximum stations must be at least 1");
}

}  // namespace

FinderConfig FinderConfig::For(const Spectrum& spectrum) {
  FinderConfig c;
  c.bin_hz = spectrum.bin_hz();
  c.first_hz = spectrum.frequency(0);
  c.bins = spectrum.bins();
  c.line_rate = spectrum.line_rate();
  c.warmup_lines = spectrum.config().fft_size / spectrum.config().hop;
  return c;
}

SignalFinder::SignalFinder(const FinderConfig& config) : config_(config) {
  Check(config_);
  average_.resize(config_.bins);
  slow_.resize(config_.bins);
  excess_.resize(config_.bins);
  score_.resize(config_.bins);
  text_.resize(config_.bins);
  box_.resize(config_.bins);
  idle_.resize(config_.bins);
  pair_.resize(config_.bins);
  const int reach = static_cast<int>(std::floor(kShapeHalfHz / config_.bin_hz));
  for (int j = -reach; j <= reach; ++j)
    text_shape_.push_back(static_cast<float>(TextShape(j * config_.bin_hz)));
  take_out_.resize(text_shape_.size());
  detections_.reserve(config_.bins);
  carriers_.reserve(config_.bins);
  tracks_.reserve(config_.max_stations);
  shown_.reserve(config_.max_stations);
}

void SignalFinder::reset() noexcept {
  std::fill(average_.begin(), average_.end(), 0.0f);
  std::fill(slow_.begin(), slow_.end(), 0.0f);
  floor_ = 0;
  line_floor_ = 0;
  detections_.clear();
  tracks_.clear();
  shown_.clear();
  lines_ = 0;
  next_id_ = 1;
}

size_t SignalFinder::process(std::span<const float> lines, std::span<const float> floors) noexcept {
  const size_t width = config_.bins;
  const size_t count = lines.size() / width;
  for (size_t l = 0; l < count; ++l) {
    const auto line = lines.subspan(l * width, width);
    // The averages start afresh with the first line whose window is all audio: the
    // lines before it are smeared by the edge of the audio inside the window.
    const bool warming = lines_ < config_.warmup_lines;
    const float a = warming ? 1.0f : static_cast<float>(config_.smoothing);
    const float slow =
        warming
            ? 1.0f
            : std::max(kSlowWeight, 1.0f / static_cast<float>(lines_ + 1 - config_.warmup_lines));
    for (size_t i = 0; i < width; ++i) {
      const float v = std::isfinite(line[i]) ? line[i] : 0.0f;
      average_[i] += a * (v - average_[i]);
      slow_[i] += slow * (v - slow_[i]);
    }
    // Each line's own noise floor, averaged as the bins are so that both lag alike.
    const double floor = l < floors.size() ? floors[l] : NoiseFloorOf(line, excess_);
    line_floor_ += a * (static_cast<float>(floor) - line_floor_);
    ++lines_;
    if (lines_ > config_.warmup_lines) Detect(line_floor_);
    Update();
  }
  return count;
}

double SignalFinder::SlowExcess(double index) const noexcept {
  if (index < 0 || index > static_cast<double>(config_.bins - 1) || !(floor_ > 0)) return 0;
  const size_t k = static_cast<size_t>(index);
  const double f = index - static_cast<double>(k);
  const double next = k + 1 < config_.bins ? slow_[k + 1] : slow_[k];
  return (slow_[k] + f * (next - slow_[k])) / floor_ - 1;
}

double SignalFinder::Excess(double index) const noexcept {
  if (index < 0 || index > static_cast<double>(config_.bins - 1)) return 0;
  const size_t k = static_cast<size_t>(index);
  const double f = index - static_cast<double>(k);
  const double next = k + 1 < config_.bins ? excess_[k + 1] : excess_[k];
  return excess_[k] + f * (next - excess_[k]);
}

void SignalFinder::Detect(float floor) noexcept {
  detections_.clear();
  carriers_.clear();
  floor_ = floor;
  if (!(floor > 0) || !std::isfinite(floor)) return;
  const size_t n = config_.bins;
  for (size_t i = 0; i < n; ++i) excess_[i] = average_[i] / floor - 1.0f;
  // What a receiver reads is known, and is taken out of the picture, so that a
  // neighbour closer than a main lobe shows as a bump of its own, its centre not pulled
  // towards the station already read.
  for (const Track& t : tracks_)
    if (t.heard) TakeOut(t.station.centre_hz);

  // Two ways a station shows: the hump of its text, matched against its shape, or the
  // pair of sidebands its reversals make, both of which must be there.
  // Both run over the whole line as sums of shifted rows, which the compiler turns into
  // vector code: this is most of the finder's time.
  const int reach = static_cast<int>(text_shape_.size() / 2);
  double shape_sum = 0;
  for (float w : text_shape_) shape_sum += w;
  std::fill(text_.begin(), text_.end(), 0.0f);
  for (int j = -reach; j <= reach; ++j) {
    const float w = static_cast<float>(text_shape_[static_cast<size_t>(j + reach)] / shape_sum);
    const size_t lo = static_cast<size_t>(std::max(0, -j));
    const size_t hi = j > 0 ? n - static_cast<size_t>(j) : n;
    const float* from = excess_.data() + j;
    float* to = text_.data();
    for (size_t i = lo; i < hi; ++i) to[i] += w * from[i];
  }
  // A sideband's level: the mean excess over three bins around a point idle bins off,
  // read between bins; the three-bin sums once, then one step between two of them.
  box_[0] = excess_[0] + (n > 1 ? excess_[1] : 0.0f);
  for (size_t i = 1; i + 1 < n; ++i) box_[i] = excess_[i - 1] + excess_[i] + excess_[i + 1];
  box_[n - 1] = excess_[n - 1] + excess_[n - 2];
  const double idle = kIdleOffsetHz / config_.bin_hz;
  const auto sideband_slow = [&](double at) {
    return (Excess(at - 1) + Excess(at) + Excess(at + 1)) / 3;
  };
  const long below = static_cast<long>(std::floor(-idle));
  const long above = static_cast<long>(std::floor(idle));
  const double below_part = -idle - static_cast<double>(below);
  const double above_part = idle - static_cast<double>(above);
  const long last = static_cast<long>(n) - 1;
  const auto sideband = [&](long i, long offset, double part, double at) {
    const long k = i + offset;
    if (k - 1 < 0 || k + 2 > last) return sideband_slow(at);
    return ((1 - part) * box_[static_cast<size_t>(k)] + part * box_[static_cast<size_t>(k + 1)]) /
           3;
  };
  // Through raw pointers: a store through the byte row idle_ could otherwise alias any
  // row, and every pointer would be read again at each bin.
  const float* box = box_.data();
  const float* text = text_.data();
  float* score = score_.data();
  float* pair_row = pair_.data();
  uint8_t* idle_row = idle_.data();
  const auto store = [&](size_t i, double pair) {
    const double t = text[i];
    score[i] = static_cast<float>(std::max(t, pair));
    pair_row[i] = static_cast<float>(pair);
    idle_row[i] = pair > t;
  };
  const auto near_edge = [&](size_t i) {
    const double x = static_cast<double>(i);
    const long li = static_cast<long>(i);
    store(i, std::min(sideband(li, below, below_part, x - idle),
                      sideband(li, above, above_part, x + idle)));
  };
  // Between `inner` and `outer` both sidebands' boxes lie inside the line, and the
  // loop is the same sums without a test at each bin.
  const long inner = std::clamp(1 - below, 0L, last + 1);
  const long outer = std::clamp(last - 1 - above, inner, last + 1);
  const double below_keep = 1 - below_part;
  const double above_keep = 1 - above_part;
  for (long i = 0; i < inner; ++i) near_edge(static_cast<size_t>(i));
  // A division rounds the same way up and down the scale, so the weaker sideband's
  // sum divided by 3 is the lesser of both divided: one division a bin, not two.
  const auto inner_pair = [&](long i) {
    const float* lower = box + (i + below);
    const float* upper = box + (i + above);
    return std::min(below_keep * lower[0] + below_part * lower[1],
                    above_keep * upper[0] + above_part * upper[1]) /
           3;
  };
  for (long i = inner; i < outer; ++i) {
    const double pair = inner_pair(i);
    const double t = text[i];
    score[i] = static_cast<float>(std::max(t, pair));
    pair_row[i] = static_cast<float>(pair);
  }
  // A store to the byte row would keep the loop above from vector code, so the row is
  // filled apart: rounded to a float, the pair's score keeps its order against the
  // text's (a float), and only a tie needs the score again at full precision.
  for (long i = inner; i < outer; ++i) {
    const float pair = pair_row[i];
    idle_row[i] = pair > text[i] || (pair == text[i] && inner_pair(i) > text[i]);
  }
  for (long i = outer; i <= last; ++i) near_edge(static_cast<size_t>(i));

  const long spacing = std::max(1L, std::lround(kPeakSpacingHz / config_.bin_hz));
  for (long i = 0; i < static_cast<long>(n); ++i) {
    const float s = score_[static_cast<size_t>(i)];
    if (!(s >= config_.threshold)) continue;
    const auto peak_of = [&](const std::vector<float>& row) {
      const float v = row[static_cast<size_t>(i)];
      bool peak = true;
      for (long j = std::max(0L, i - spacing);
           j <= std::min<long>(static_cast<long>(n) - 1, i + spacing) && peak; ++j) {
        const float o = row[static_cast<size_t>(j)];
        peak = j < i ? v > o : (j == i || v >= o);
      }
      return peak;
    };
    // Two stations 30 Hz apart sending reversals share a tone, twice as strong as the
    // others: its hump outweighs both pairs beside it, so a pair is also a peak when
    // it is the highest pair around, what outweighs it is one of its own tones, and
    // that tone belongs to a second pair beyond it.
    const auto shared_tone = [&] {
      if (!idle_[static_cast<size_t>(i)] || !peak_of(pair_)) return false;
      long top = i;
      for (long j = std::max(0L, i - spacing); j <= std::min<long>(static_cast<long>(n) - 1, i + spacing);
           ++j)
        if (score_[static_cast<size_t>(j)] > score_[static_cast<size_t>(top)]) top = j;
      if (std::fabs(std::fabs(static_cast<double>(top - i)) - idle) > 1) return false;
      // And the tone is the near one of another pair on its far side, the two outer
      // tones not far weaker than the shared one, the sum of two (up to four times
      // either's power, in phase): a strong carrier with weak lines about it is
      // something else.
      const double sense = top > i ? 1 : -1;
      const long other = i + static_cast<long>(sense) * std::lround(2 * idle);
      if (other < 0 || other >= static_cast<long>(n) ||
          pair_[static_cast<size_t>(other)] < kSharedPair * pair_[static_cast<size_t>(i)])
        return false;
      const double x = static_cast<double>(i);
      const double shared = Excess(x + sense * idle);
      return std::min(Excess(x - sense * idle), Excess(x + 3 * sense * idle)) * kSharedToneRatio >=
             shared;
    };
    if (!peak_of(score_) && !shared_tone()) continue;
    Detection d;
    const bool found = idle_[static_cast<size_t>(i)] ? RefineIdle(static_cast<double>(i), &d)
                                                     : Refine(static_cast<double>(i), &d);
    if (!found) continue;
    d.score = s;
    const bool narrow = d.width_hz < config_.min_width_hz;
    if (narrow ||
        d.carrier > (idle_[static_cast<size_t>(i)] ? kIdleCarrierMax : config_.max_carrier)) {
      if (carriers_.size() < carriers_.capacity()) carriers_.push_back(d);
      continue;
    }
    if (detections_.size() < detections_.capacity()) detections_.push_back(d);
  }
  // Keying a carrier on and off (CW) spreads lines of its keying rate out to either
  // side, mirrored about it; a bump far weaker than a carrier nearby, with a twin on
  // the carrier's other side, is taken for one of those.
  const auto score_at = [&](double hz) {
    const long k = std::lround((hz - config_.first_hz) / config_.bin_hz);
    float best = 0;
    for (long j = k - 1; j <= k + 1; ++j) {
      if (j >= 0 && j < static_cast<long>(n)) best = std::max(best, score_[static_cast<size_t>(j)]);
    }
    return best;
  };
  std::erase_if(detections_, [&](const Detection& d) {
    return std::any_of(carriers_.begin(), carriers_.end(), [&](const Detection& c) {
      return std::fabs(c.centre_hz - d.centre_hz) < kKeyingReachHz &&
             d.score * kKeyingRatio < c.score &&
             score_at(2 * c.centre_hz - d.centre_hz) >= kKeyingTwin * d.score;
    });
  });
  // Two peaks that settle on one centre are one station.
  std::sort(detections_.begin(), detections_.end(),
            [](const Detection& a, const Detection& b) { return a.centre_hz < b.centre_hz; });
  size_t kept = 0;
  for (size_t i = 0; i < detections_.size(); ++i) {
    if (kept > 0 && detections_[i].centre_hz - detections_[kept - 1].centre_hz < kMatchHz) {
      if (detections_[i].score > detections_[kept - 1].score)
        detections_[kept - 1] = detections_[i];
      continue;
    }
    detections_[kept++] = detections_[i];
  }
  detections_.resize(kept);
}

void SignalFinder::TakeOut(double hz) noexcept {
  // The hump of text at hz, its level fitted on each side of the centre apart and the
  // lower taken: a neighbour lifts only its own side.
  const double centre = (hz - config_.first_hz) / config_.bin_hz;
  const long reach = static_cast<long>(text_shape_.size() / 2);
  const long lo = std::max(0L, static_cast<long>(std::ceil(centre)) - reach);
  const long hi = std::min(static_cast<long>(config_.bins) - 1,
                           static_cast<long>(std::floor(centre)) + reach);
  if (lo > hi) return;
  // The centre falls between bins, so the weights are worked out anew for each call,
  // once: the fit and the subtraction share them.
  double* weight = take_out_.data();
  double below[2] = {0, 0}, above[2] = {0, 0};  // sums of excess x shape and shape^2
  for (long k = lo; k <= hi; ++k) {
    const double x = static_cast<double>(k) - centre;
    const double w = TextShape(x * config_.bin_hz);
    weight[k - lo] = w;
    const double e = excess_[static_cast<size_t>(k)];
    double* side = x < 0 ? below : above;
    side[0] += e * w;
    side[1] += w * w;
  }
  if (!(below[1] > 0) || !(above[1] > 0)) return;
  const double level = std::max(0.0, std::min(below[0] / below[1], above[0] / above[1]));
  for (long k = lo; k <= hi; ++k)
    excess_[static_cast<size_t>(k)] -= static_cast<float>(level * weight[k - lo]);
}

bool SignalFinder::RefineIdle(double start, Detection* out) const noexcept {
  // Reversals alone are two tones 31.25 Hz apart: the carrier is midway between their
  // peaks. (A centroid would not do here: with the tones near a window's edges, the
  // slightest move of the window pulls it further towards one of them.)
  const double idle = kIdleOffsetHz / config_.bin_hz;
  double peaks[2];
  for (int side = 0; side < 2; ++side) {
    const long guess = std::lround(start + (side == 0 ? -idle : idle));
    long best = -1;
    for (long k = guess - 1; k <= guess + 1; ++k) {
      if (k < 1 || k + 1 >= static_cast<long>(config_.bins)) return false;
      if (best < 0 || average_[static_cast<size_t>(k)] > average_[static_cast<size_t>(best)])
        best = k;
    }
    peaks[side] = InterpolatePeak(average_, static_cast<size_t>(best));
  }
  if (std::fabs(peaks[1] - peaks[0] - 2 * idle) > 1.0) return false;
  const double centre = (peaks[0] + peaks[1]) / 2;
  // Reversals cancel the carrier; a tone between the two is something else.
  const double sidebands = std::min(Excess(peaks[0]), Excess(peaks[1]));
  // Two stations' reversals 55 to 65 Hz apart put their inner sidebands about as far
  // apart as one station's, half-way between them; each of those tones then has its
  // own station's other one a sideband pair's width further out. Only a station with
  // neighbours on both sides that close looks the same, and those are the ghost's two.
  const auto outer = [&](double at) {
    return std::max({Excess(at - 1), Excess(at), Excess(at + 1)});
  };
  const double partner = std::max(kGhostPartner * sidebands, config_.threshold);
  if (outer(peaks[0] - 2 * idle) >= partner && outer(peaks[1] + 2 * idle) >= partner)
    return false;
  out->carrier = static_cast<float>(Excess(centre) / std::max(sidebands, 1e-3));
  out->centre_hz = config_.first_hz + centre * config_.bin_hz;
  out->width_hz = (peaks[1] - peaks[0]) / 2 * config_.bin_hz;
  return true;
}

bool SignalFinder::Refine(double start, Detection* out) const noexcept {
  // The middle of the power over +-16 Hz, moved until it stays: for a spectrum
  // symmetric about the carrier that is the carrier. Bins at the window's edges count
  // in part, so that the measurement moves smoothly with the window.
  const double half = kCentreHalfHz / config_.bin_hz;
  double centre = start;
  double width = 0;
  for (int round = 0; round < 6; ++round) {
    double sum = 0, moment = 0, spread = 0;
    const long lo = static_cast<long>(std::floor(centre - half - 1));
    const long hi = static_cast<long>(std::ceil(centre + half + 1));
    for (long k = std::max(0L, lo); k <= std::min<long>(hi, static_cast<long>(config_.bins) - 1);
         ++k) {
      const double x = static_cast<double>(k) - centre;
      const double part = std::clamp(half - std::fabs(x) + 0.5, 0.0, 1.0);
      const double e = std::max(0.0f, excess_[static_cast<size_t>(k)]) * part;
      sum += e;
      moment += e * x;
      spread += e * x * x;
    }
    if (!(sum > 0)) return false;
    const double step = moment / sum;
    width = std::sqrt(std::max(0.0, spread / sum - step * step));
    centre += step;
    if (std::fabs(centre - start) * config_.bin_hz > kPeakSpacingHz) return false;
    if (std::fabs(step) < 1e-3) break;
  }
  out->centre_hz = config_.first_hz + centre * config_.bin_hz;
  out->width_hz = width * config_.bin_hz;
  // PSK's text has no carrier of its own, a keyed carrier (CW) has: a line at the centre
  // standing well above the skirts 8 Hz either side.
  // Looked at over a few seconds, as a run of steady symbols in PSK text shows a
  // carrier for a moment too.
  const double skirts = (SlowExcess(centre - 2) + SlowExcess(centre + 2)) / 2;
  out->carrier = static_cast<float>(SlowExcess(centre) / std::max(skirts, 1e-3));
  return true;
}

void SignalFinder::Update() noexcept {
  const double now = now_s();
  for (auto& t : tracks_) t.found = false;
  for (const auto& d : detections_) {
    Track* best = nullptr;
    for (auto& t : tracks_) {
      const double gap = std::fabs(t.station.centre_hz - d.centre_hz);
      if (!t.found && gap < kMatchHz &&
          (best == nullptr || gap < std::fabs(best->station.centre_hz - d.centre_hz))) {
        best = &t;
      }
    }
    const double level = 10 * std::log10(std::max(1e-3, d.score));
    if (best == nullptr) {
      if (tracks_.size() >= tracks_.capacity()) continue;
      const bool crowded = std::any_of(tracks_.begin(), tracks_.end(), [&](const Track& t) {
        return t.confirmed && now - t.station.last_seen_s <= kCrowdingHoldS &&
               std::fabs(t.station.centre_hz - d.centre_hz) < kMinSpacingHz;
      });
      if (crowded) continue;
      Track t;
      t.station.centre_hz = d.centre_hz;
      t.station.first_seen_s = now;
      t.centre_sum = d.centre_hz;
      t.level_sum = level;
      t.hits = 1;
      tracks_.push_back(t);
      best = &tracks_.back();
    } else if (best->confirmed) {
      // A running mean at first, so the centre settles within a second or two; then a
      // moving average that follows a slow drift.
      ++best->hits;
      const double weight = std::max(kCentreWeight, 1.0 / static_cast<double>(best->hits));
      best->station.centre_hz += weight * (d.centre_hz - best->station.centre_hz);
      best->station.level_db += 0.1 * (level - best->station.level_db);
    } else {
      best->centre_sum += d.centre_hz;
      best->level_sum += level;
      ++best->hits;
      best->station.centre_hz = best->centre_sum / static_cast<double>(best->hits);
    }
    best->found = true;
    best->station.last_seen_s = now;
    if (!best->confirmed && best->hits >= config_.confirm_lines) {
      best->confirmed = true;
      best->rate = static_cast<double>(best->hits) /
                   std::max(1.0, (now - best->station.first_seen_s) * config_.line_rate + 1);
      best->station.id = next_id_++;
      best->station.level_db = best->level_sum / static_cast<double>(best->hits);
    }
  }
  for (auto& t : tracks_) {
    if (t.confirmed) t.rate += kRateWeight * ((t.found || t.heard ? 1.0 : 0.0) - t.rate);
    t.heard = false;
  }
  // Forget what was not confirmed in time and what has been away too long; of two
  // stations that have come together, keep the older, and of two crowded ones, the one
  // found more often, when the other is found in under half the lines.
  std::erase_if(tracks_, [&](const Track& t) {
    return t.confirmed ? now - t.station.last_seen_s >= config_.drop_after_s
                       : now - t.station.first_seen_s > config_.confirm_window_s;
  });
  for (size_t i = 0; i < tracks_.size(); ++i) {
    for (size_t j = i + 1; j < tracks_.size(); ++j) {
      Track& a = tracks_[i];
      Track& b = tracks_[j];
      if (a.dead || b.dead) continue;
      const double gap = std::fabs(a.station.centre_hz - b.station.centre_hz);
      if (gap < kMinSpacingHz && a.confirmed && b.confirmed &&
          std::min(a.rate, b.rate) < kSteadyRate) {
        (a.rate < b.rate ? a : b).dead = true;
        continue;
      }
      if (gap >= kMatchHz / 2) continue;
      const bool a_first = a.confirmed != b.confirmed
                               ? a.confirmed
                               : a.station.first_seen_s <= b.station.first_seen_s;
      (a_first ? b : a).dead = true;
    }
  }
  std::erase_if(tracks_, [](const Track& t) { return t.dead; });
  shown_.clear();
  for (auto& t : tracks_) {
    if (!t.confirmed) continue;
    t.station.on_air = t.found;
    shown_.push_back(t.station);
  }
  std::sort(shown_.begin(), shown_.end(),
            [](const Station& a, const Station& b) { return a.centre_hz < b.centre_hz; });
}

void SignalFinder::Heard(uint32_t id, double centre_hz) noexcept {
  if (!std::isfinite(centre_hz)) return;
  const auto track = std::find_if(tracks_.begin(), tracks_.end(), [&](const Track& t) {
    return t.confirmed && t.station.id == id;
  });
  if (track == tracks_.end()) return;
  track->heard = true;
  track->station.centre_hz = centre_hz;
  track->station.last_seen_s = now_s();
  track->station.on_air = true;
  // shown_ is in order of frequency and only this station has moved: it slides to its
  // new place past the few it may have overtaken. A bank calls this for each of its
  // channels every line, where sorting the whole list each time was most of the cost.
  auto at =
      std::find_if(shown_.begin(), shown_.end(), [&](const Station& s) { return s.id == id; });
  if (at == shown_.end()) return;
  *at = track->station;
  for (; at != shown_.begin() && centre_hz < (at - 1)->centre_hz; --at) std::iter_swap(at, at - 1);
  for (; at + 1 != shown_.end() && (at + 1)->centre_hz < centre_hz; ++at)
    std::iter_swap(at, at + 1);
}

const Station* SignalFinder::Nearest(double hz, double max_hz) const noexcept {
  const Station* best = nullptr;
  for (const auto& s : shown_) {
    const double gap = std::fabs(s.centre_hz - hz);
    if (gap <= max_hz && (best == nullptr || gap < std::fabs(best->centre_hz - hz))) best = &s;
  }
  return best;
}

}  // namespace kavel::band
