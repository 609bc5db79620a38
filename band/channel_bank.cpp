// Channels over the finder's stations. A channel is started, fed and stopped only at
// 16-sample block boundaries, and the finder is consulted only when a spectrum line is
// complete (hop is a whole number of blocks), so one call and many uneven ones agree.
#include "band/channel_bank.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <bit>
#include <numbers>
#include <stdexcept>

#include "link/contract.h"
#include "link/frequency_text.h"
#include "dsp/nco.h"
#include "dsp/symbol_centres.h"
#include "dsp/symbol_sync.h"
#include "dsp/taps.h"
#include "receiver/afc.h"
#include "receiver/receiver.h"
#include "receiver/soft_receiver.h"

namespace kavel::band {
namespace {

constexpr size_t kMaxChannels = 1024;
// BPSK's phase changes lie near a half turn or none, and at any level the finder
// passes their scatter is Gaussian: few land a quarter turn's half (32 of 256) or more
// from both ideals. A keyed FSK tone in the channel (RTTY, 75 Bd FSK) gives clean
// changes while it lasts and random ones at each of its shifts, and bursts of noise
// random ones throughout: a fifth or more land that far, so 64 decisions tell them
// apart. (Its mean error would not: that of the FSK mixture overlaps a weak station's.)
constexpr int kFarError = 32;
constexpr uint64_t kLikenessSymbols = 64;
// Of the latest 64 decisions, how many may lie that far while a listed channel is
// still taken to read its station: noise puts half there (32, give or take 4).
constexpr int kReadingFar = 20;

const ChannelBankConfig& Checked(const Alphabet* alphabet, const ChannelBankConfig& c) {
  if (alphabet == nullptr) throw std::invalid_argument("alphabet must be given");
  if (c.spectrum.sample_rate != kModemSampleRate)
    throw std::invalid_argument("spectrum sample rate must be the modem's 8000 Hz");
  if (c.spectrum.hop == 0 || c.spectrum.hop % kAudioSamplesPerPhaseSample != 0)
    throw std::invalid_argument("spectrum hop must be a positive multiple of 16 samples");
  if (c.max_channels < 1 || c.max_channels > kMaxChannels)
    throw std::invalid_argument("maximum channels must be in 1..1024");
  if (c.text_limit < 1) throw std::invalid_argument("text limit must be at least 1 byte");
  if (!(c.on_air_hold_s >= 0) || !std::isfinite(c.on_air_hold_s))
    throw std::invalid_argument("on-air hold must be a finite number of seconds, >= 0");
  if (c.confirm_symbols < 1 || c.confirm_symbols > 256 || c.soft_confirm_symbols < 1 ||
      c.soft_confirm_symbols > 256)
    throw std::invalid_argument("confirm symbols must be in 1..256");
  if (!(c.max_phase_error >= 0 && c.max_phase_error <= 64))
    throw std::invalid_argument("maximum phase error must be within 0..64");
  if (c.max_far_decisions > 63 || c.soft_max_far_decisions > 63)
    throw std::invalid_argument("far decisions must be within 0..63 of 64");
  if (!(c.soft_detector.reference_symbols >= 1) || !(c.soft_detector.turn_symbols >= 1))
    throw std::invalid_argument("the soft detector's time constants must be at least 1");
  if (!(c.soft_max_phase_error >= 0 && c.soft_max_phase_error <= 64))
    throw std::invalid_argument("maximum phase error must be within 0..64");
  if (c.filter_taps != 0 && (c.filter_taps < 2 || c.filter_taps > Channelizer::kMaxFilterTaps))
    throw std::invalid_argument("filter taps must be 0 or within 2..1537");
  if (!(c.preroll_s >= 0 && c.preroll_s <= 10))
    throw std::invalid_argument("preroll must be within 0..10 s");
  if (c.alphabet != amAscii && c.alphabet != amVaricode)
    throw std::invalid_argument("alphabet kind must be ASCII or varicode");
  return c;
}

FinderConfig FinderFor(const Spectrum& spectrum, const FinderConfig& wanted) {
  FinderConfig c = wanted;
  const FinderConfig geometry = FinderConfig::For(spectrum);
  c.bin_hz = geometry.bin_hz;
  c.first_hz = geometry.first_hz;
  c.bins = geometry.bins;
  c.line_rate = geometry.line_rate;
  return c;
}

// The channelizer's frames that hold the last `seconds` of audio.
size_t PrerollFrames(double seconds) {
  constexpr double kFramesPerSecond = static_cast<double>(kModemSampleRate) / Channelizer::kHop;
  return seconds > 0 ? static_cast<size_t>(std::llround(seconds * kFramesPerSecond)) : 0;
}

}  // namespace

// One station's receive chain and what the viewer sees of it: its share of the
// channelizer, then one of two readers. The soft one (the default) is kavel-decode's
// weak-signal reader: the symbol synchroniser's complex readings at the symbol
// centres into a SoftReceiver (a reference of several symbols and whole varicode
// words), its AFC following the carrier's turn the detector measures. The classic one
// is the terminal's: the modem's symbol synchroniser and the terminal's receiver
// behind the link's answer rule (symbol off, the channel's own frequency, NET 0).
// Either way each decision's distance from the nearer ideal is kept, for the judging
// of the text and the likeness to BPSK.
class ChannelBank::Channel final : public ReceiverEvents {
 public:
  Channel(const Alphabet* alphabet, const ChannelBankConfig& config, const Channelizer* source,
          const ReceiveFilter* filter, const Station& station)
      : config_(&config),
        judging_{config.confirm_symbols, config.max_phase_error,
                 static_cast<int>(config.max_far_decisions)},
        tap_(source, FrequencyWord(station.centre_hz), filter),
        receiver_(alphabet, this) {
    view.id = station.id;
    view.centre_hz = station.centre_hz;
    view.on_air = true;
    if (config.reader == ChannelReader::kSoft && config.alphabet == amVaricode) {
      SoftReceiver::Config soft;
      soft.detector = config.soft_detector;
      soft_ = std::make_unique<SoftReceiver>(
          *alphabet, soft,
          SoftReceiver::MarkedCharSink([this](uint8_t c, uint64_t symbol) { Take(c, symbol); }));
      readings_.resize(centres_.max_output(Channelizer::kFrameOutputs));
      judging_ = {config.soft_confirm_symbols, config.soft_max_phase_error,
                  static_cast<int>(config.soft_max_far_decisions)};
    } else {
      receiver_.SetAlphabet(config.alphabet);
      receiver_.SetAfc(true);
    }
  }

  // As a click does: a station found mid-over is read at once.
  void OpenCarrierDetect() noexcept {
    if (soft_) {
      soft_->OpenCarrierDetect();
      FollowDcd();
    } else {
      receiver_.SetDcd(true);
    }
  }

  // One frame of the channelizer: its 32 baseband samples through the reader.
  void RunFrame(uint64_t frame) noexcept {
    tap_.Load(frame);
    if (soft_) {
      RunSoft();
    } else {
      RunClassic();
    }
  }

  // The end of the audio: what the soft reader still holds is given, and judged on
  // the decisions there are after it.
  void Finish() noexcept {
    if (!soft_) return;
    soft_->Flush();
    Judge(/*at_end=*/true);
  }

  // Whether the finder still hears the station; coming back on the air opens carrier
  // detect again, as a new find would.
  void SetOnAir(bool on) noexcept {
    if (on == view.on_air) return;
    view.on_air = on;
    if (on) OpenCarrierDetect();
    Touch();
  }

  // Forgets the characters not yet shown (the station is off the air).
  void DropPending() noexcept { pending_.clear(); }

  // True once, after the view changed.
  bool TakeChanged() noexcept {
    const bool changed = changed_;
    changed_ = false;
    return changed;
  }

  size_t memory_bytes() const noexcept {
    return sizeof(*this) + view.text.capacity() + pending_.capacity() * sizeof(Pending) +
           readings_.capacity() * sizeof(readings_[0]) + tap_.memory_bytes() +
           (soft_ ? sizeof(SoftReceiver) + soft_->memory_bytes() : 0);
  }

  // Whether its decisions have looked like BPSK: listed and shown only from then on.
  bool bpsk() const noexcept { return bpsk_; }
  // Whether its latest decisions still do, more loosely (a neighbour close by scatters
  // them too): its station is on the air and read.
  bool reading() const noexcept { return bpsk_ && std::popcount(far_) <= kReadingFar; }

  BankChannel view;

 private:
  // The classic reader. The modem asks for a packet with the first phase sample of
  // each symbol period; the answer carries the channel's frequency as it stands then,
  // and is whole (the receive frequency moves) after the fifth sample's byte.
  void RunClassic() noexcept {
    while (tap_.available() > 0) {
      const std::complex<float> baseband = tap_.Next();
      uint8_t sample = 0;
      sync_.process(std::span(&baseband, 1), std::span(&sample, 1));
      sample &= static_cast<uint8_t>(~kRequestBit);
      const uint64_t in_period = samples_++ % kPhaseSamplesPerSymbol;
      if (in_period == 0) answer_word_ = FrequencyWord(view.centre_hz);
      receiver_.ProcessSample(sample);
      if (in_period == kPacketLength - 1) tap_.set_freq_word(answer_word_);
    }
  }

  // The soft reader: a frame's readings one at a time, the n-th reading the n-th
  // decision (its characters come a second after their last symbol, so they are
  // judged from the decisions after that), and the AFC's step taken between
  // readings, where the detector is told of it.
  void RunSoft() noexcept {
    std::complex<float> baseband[Channelizer::kFrameOutputs];
    for (auto& b : baseband) b = tap_.Next();
    const size_t read = centres_.process(baseband, readings_);
    // Off the air nothing it reads is shown, and the finder, not its decisions, tells
    // when the station is back (it went off because they no longer looked like it):
    // only the symbol clock keeps up meanwhile, and the reader rests.
    if (!view.on_air) return;
    for (size_t i = 0; i < read; ++i) {
      soft_->process(std::span(&readings_[i], 1));
      // The reading's phase against the detector's reference, from the nearer of
      // agreeing and opposing, in 1/256 turn as the classic reader's decisions count:
      // the reference holds several symbols' signal, so a weak station or one beside
      // a close neighbour scatters far less than its symbol-to-symbol changes do.
      const SoftSymbol& soft = soft_->last_symbol();
      const double off = std::atan2(std::fabs(soft.quadrature), std::fabs(soft.in_phase));
      // BPSK's readings at the symbol centres keep their strength, a reversal's as a
      // steady symbol's; a carrier keyed on and off (Morse, one tone of RTTY) comes and
      // goes between them, so a reading well under the recent mean is not BPSK's.
      const double power = std::norm(std::complex<double>(readings_[i]));
      const bool faded = power < kFadedShare * power_mean_;
      power_mean_ += kPowerGain * (power - power_mean_);
      Decided(static_cast<int>(std::lround(off * 128 / std::numbers::pi)), faded);

      FollowDcd();
      Judge(/*at_end=*/false);
      if (soft_->dcd()) FollowTurn();
    }
  }

  // The receive frequency moves a share of the offset the detector measures each
  // symbol, as kavel-decode's one channel does.
  void FollowTurn() noexcept {
    const uint32_t before = tap_.freq_word();
    const uint32_t after =
        FrequencyWord(KeepInTuningRange(view.centre_hz + kSoftAfcShare * soft_->offset_hz()));
    if (after == before) return;
    const long long tenths = FrequencyTenths(view.centre_hz);
    view.centre_hz = nco::WordToHz(after);
    tap_.set_freq_word(after);
    soft_->Retuned(nco::WordToHz(after) - nco::WordToHz(before));
    if (FrequencyTenths(view.centre_hz) != tenths) Touch();
  }

  void FollowDcd() noexcept {
    if (soft_->dcd() == view.dcd) return;
    view.dcd = soft_->dcd();
    Touch();
  }

  void DcdChanged(bool on) override {
    view.dcd = on;
    Touch();
  }
  void RxChar(uint8_t c) override { Take(c, decisions_); }
  void PhasePlotted(uint8_t d) override {
    // The distance from the nearer ideal (64 steady, 192 reversed).
    const int off = (static_cast<int>(d) - 64) & 127;
    Decided(std::min(off, 128 - off));
    Judge(/*at_end=*/false);
  }
  void AfcStep(uint8_t d) override {
    // Followed only while the station is heard: noise would walk it away.
    if (!view.on_air) return;
    // A change of revision follows the shown frequency's tenths.
    const long long before = FrequencyTenths(view.centre_hz);
    view.centre_hz = AfcFollow(view.centre_hz, d, kBandAfcStep);
    if (FrequencyTenths(view.centre_hz) != before) Touch();
  }

  // A character whose last symbol was decision `decision` (counting from 1).
  void Take(uint8_t c, uint64_t decision) noexcept {
    if (!view.on_air) return;
    pending_.push_back({static_cast<char>(c), decision});
  }

  // One decision, `error` its distance from the nearer ideal (0..64 of 256); a faded
  // one counts as far for the likeness to BPSK, whatever its error.
  void Decided(int error, bool faded = false) noexcept {
    error_sums_[(decisions_ + 1) % kErrorRing] = error_sums_[decisions_ % kErrorRing] +
                                                 static_cast<uint64_t>(error);
    ++decisions_;
    far_ = (far_ << 1) | (faded || error >= kFarError ? 1u : 0u);
    if (!bpsk_ && decisions_ >= kLikenessSymbols && std::popcount(far_) <= judging_.max_far) {
      bpsk_ = true;
      Touch();
    }
  }

  // Shows or drops each waiting character once enough decisions have followed it (at
  // the end, those there are).
  void Judge(bool at_end) noexcept {
    const uint64_t window = judging_.window;
    const double most = judging_.most;
    size_t judged = 0;
    bool shown = false;
    for (const Pending& p : pending_) {
      const uint64_t after = decisions_ - p.decision;
      if (!bpsk_) {
        // Held until the channel proves to be BPSK, as long as the proof takes at most.
        if (after <= kLikenessSymbols + window) break;
        ++judged;
        continue;
      }
      if (after < window && !(at_end && after > 0)) break;
      // The character's own last symbols must look like a signal too: noise read just
      // before a station keys up is followed by the clean reversals of its preamble.
      const uint64_t own = p.decision - std::min<uint64_t>(p.decision, kOwnSymbols);
      const uint64_t to = p.decision + std::min(after, window);
      if (MeanError(p.decision, to) <= most &&
          (own == p.decision || MeanError(own, p.decision) <= most)) {
        Show(static_cast<uint8_t>(p.c));
        shown = true;
      }
      ++judged;
    }
    // What has been judged goes at once, so a station that never pauses holds only
    // the characters of its last few decisions.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(judged));
    if (at_end) pending_.clear();
    if (shown) Touch();
  }
  // The mean error of decisions from + 1 .. to, all within the sums kept.
  double MeanError(uint64_t from, uint64_t to) const noexcept {
    return static_cast<double>(error_sums_[to % kErrorRing] - error_sums_[from % kErrorRing]) /
           static_cast<double>(to - from);
  }
  void Show(uint8_t c) noexcept {
    const size_t limit = config_->text_limit;
    if (view.text.size() >= limit) view.text.erase(0, view.text.size() - limit + 1);
    view.text.push_back(static_cast<char>(c));
    ++view.received;
  }
  void Touch() noexcept {
    ++view.revision;
    changed_ = true;
  }

  // Running sums of the decisions' errors kept: enough for a character held through
  // the likeness proof and the longest confirmation.
  static constexpr uint64_t kErrorRing = 512;
  // The symbols of a character's own judged with those after it: its separator and
  // most of its code.
  static constexpr uint64_t kOwnSymbols = 8;
  static_assert(kErrorRing > kLikenessSymbols + 256 + kOwnSymbols);

  const ChannelBankConfig* config_;
  // How its decisions are judged: the reader's own settings of the configuration's.
  struct Judging {
    uint64_t window;  // decisions after a character
    double most;      // their highest mean error
    int max_far;      // far decisions of 64 a BPSK channel may have
  };
  Judging judging_;
  ChannelTap tap_;
  SymbolSync sync_;
  Receiver receiver_;
  std::unique_ptr<SoftReceiver> soft_;  // the soft reader, or none (the classic one)
  SymbolCentres centres_;
  std::vector<std::complex<float>> readings_;
  // The mean power of the latest readings, over about eight symbols, and the share of
  // it under which a reading has faded: 0.15 (0.39 of the amplitude) is more than
  // twice the noise's spread from a station's at -10 dB, a keyed carrier's gaps lie far
  // below it, and a neighbour 25 Hz away beating with the station seldom reaches it
  // (a quarter lost a third of such pairs' text).
  static constexpr double kPowerGain = 1.0 / 8;
  static constexpr double kFadedShare = 0.15;
  double power_mean_ = 0;
  uint64_t samples_ = 0;      // phase samples run
  uint32_t answer_word_ = 0;  // the frequency of the packet under way
  bool changed_ = false;
  struct Pending {
    char c = 0;
    uint64_t decision = 0;  // the decision its last symbol was
  };
  uint64_t far_ = 0;        // the latest decisions, a bit each: set when far from both ideals
  bool bpsk_ = false;
  uint64_t decisions_ = 0;  // phase changes decided so far
  // error_sums_[n % kErrorRing]: the sum of the first n decisions' distances from the
  // nearer ideal.
  uint64_t error_sums_[kErrorRing] = {};
  std::vector<Pending> pending_;  // decoded, waiting for the decisions after them
};

ChannelBank::ChannelBank(const Alphabet* alphabet, const ChannelBankConfig& config)
    : alphabet_(alphabet),
      config_(Checked(alphabet, config)),
      filter_(config_.filter_taps == 0 ? taps::ChannelFilter()
                                       : taps::MatchedPulse(config_.filter_taps)),
      spectrum_(config_.spectrum),
      finder_(FinderFor(spectrum_, config_.finder)),
      preroll_frames_(PrerollFrames(config_.preroll_s)),
      channelizer_(std::max<size_t>(1, preroll_frames_)),
      hop_(Channelizer::kHop, 0.0f),
      line_(spectrum_.bins()) {}

ChannelBank::~ChannelBank() = default;

size_t ChannelBank::process(std::span<const float> audio) noexcept {
  for (float x : audio) {
    block_[block_fill_++] = std::isfinite(x) ? x : 0.0f;
    if (block_fill_ == kAudioSamplesPerPhaseSample) {
      RunBlock();
      block_fill_ = 0;
    }
  }
  samples_ += audio.size();
  return audio.size();
}

void ChannelBank::RunBlock() noexcept {
  const std::span<const float> block(block_, kAudioSamplesPerPhaseSample);
  std::copy(block.begin(), block.end(), hop_.begin() + static_cast<ptrdiff_t>(hop_fill_));
  hop_fill_ += block.size();
  if (hop_fill_ == hop_.size()) {
    hop_fill_ = 0;
    channelizer_.Push(hop_);
    const uint64_t frame = channelizer_.frames() - 1;
    bool changed = false;
    for (auto& channel : channels_) {
      channel->RunFrame(frame);
      changed |= channel->TakeChanged();
    }
    if (changed) ++revision_;
  }
  if (spectrum_.process(block, line_) == 1) {
    const float floor = spectrum_.raw_floor();
    finder_.process(line_, std::span(&floor, 1));
    FollowStations();
    if (line_sink_) line_sink_(line_, spectrum_.noise_floor());
  }
}

void ChannelBank::StartChannel(const Station& station) noexcept {
  channels_.push_back(std::make_unique<Channel>(alphabet_, config_, &channelizer_, &filter_, station));
  Channel& channel = *channels_.back();
  // Over the audio just past, carrier detect closed as a receiver's is before a click:
  // the symbol clock and the carrier are caught, and a preamble there opens it by the
  // reader's own rule, so that the text of a station the finder took a while to be sure
  // of (beside a close neighbour) is read from its start. Then it is opened, as a click
  // opens it on a station found mid-over.
  const uint64_t have = std::min<uint64_t>(channelizer_.frames_kept(), preroll_frames_);
  for (uint64_t f = channelizer_.frames() - have; f < channelizer_.frames(); ++f)
    channel.RunFrame(f);
  channel.OpenCarrierDetect();
  channel.TakeChanged();
}

size_t ChannelBank::memory_bytes() const noexcept {
  size_t bytes = sizeof(*this) + channelizer_.memory_bytes() +
                 channels_.capacity() * sizeof(channels_[0]) +
                 shown_.capacity() * sizeof(shown_[0]) + hop_.capacity() * sizeof(float) +
                 line_.capacity() * sizeof(float) + filter_.memory_bytes();
  for (const auto& channel : channels_) bytes += channel->memory_bytes();
  return bytes;
}

void ChannelBank::FollowStations() noexcept {
  const std::vector<Station>& stations = finder_.stations();
  const auto find = [&](uint32_t id) -> const Station* {
    for (const Station& s : stations)
      if (s.id == id) return &s;
    return nullptr;
  };
  bool changed = false;
  // Stations the finder has forgotten free their channels.
  const size_t before = channels_.size();
  std::erase_if(channels_, [&](const auto& c) { return find(c->view.id) == nullptr; });
  changed |= channels_.size() != before;
  // A channel reading its station holds it on the air at the frequency its AFC has
  // found, which a neighbour closer than a main lobe does not pull.
  for (auto& channel : channels_)
    if (channel->reading()) finder_.Heard(channel->view.id, channel->view.centre_hz);
  const double now = finder_.now_s();
  for (auto& channel : channels_) {
    const Station* s = find(channel->view.id);
    const bool on = s->last_seen_s >= now - config_.on_air_hold_s;
    if (!on) channel->DropPending();
    channel->SetOnAir(on);
    changed |= channel->TakeChanged();
  }
  // New stations, oldest first (ids only grow). With every channel taken, the one
  // whose station has been off the air longest gives way: a stale channel never keeps
  // a station on the air out.
  for (const Station* oldest = nullptr;; oldest = nullptr) {
    for (const Station& s : stations) {
      const bool running = std::any_of(channels_.begin(), channels_.end(),
                                       [&](const auto& c) { return c->view.id == s.id; });
      if (!running && (oldest == nullptr || s.id < oldest->id)) oldest = &s;
    }
    if (oldest == nullptr) break;
    if (channels_.size() >= config_.max_channels) {
      auto stalest = channels_.end();
      double stalest_seen = now - config_.on_air_hold_s;
      for (auto it = channels_.begin(); it != channels_.end(); ++it) {
        const double seen = find((*it)->view.id)->last_seen_s;
        if (seen < stalest_seen) {
          stalest = it;
          stalest_seen = seen;
        }
      }
      if (stalest == channels_.end() || oldest->last_seen_s < now - config_.on_air_hold_s) break;
      channels_.erase(stalest);
    }
    StartChannel(*oldest);
    changed = true;
  }
  if (changed) ++revision_;
  Reorder();
}

void ChannelBank::Reorder() noexcept {
  shown_.clear();
  for (const auto& channel : channels_)
    if (channel->bpsk()) shown_.push_back(&channel->view);
  std::sort(shown_.begin(), shown_.end(), [](const BankChannel* a, const BankChannel* b) {
    return a->centre_hz != b->centre_hz ? a->centre_hz < b->centre_hz : a->id < b->id;
  });
}

void ChannelBank::Finish() noexcept {
  bool changed = false;
  for (auto& channel : channels_) {
    channel->Finish();
    changed |= channel->TakeChanged();
  }
  if (changed) ++revision_;
}

void ChannelBank::reset() noexcept {
  spectrum_.reset();
  finder_.reset();
  channels_.clear();
  shown_.clear();
  channelizer_.reset();
  hop_fill_ = 0;
  block_fill_ = 0;
  samples_ = 0;
  revision_ = 0;
}

}  // namespace kavel::band
