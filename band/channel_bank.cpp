// Channels over the finder's stations. A channel is started, fed and stopped only at
// 16-sample block boundaries, and the finder is consulted only when a spectrum line is
// complete (hop is a whole number of blocks), so one call and many uneven ones agree.
#include "band/channel_bank.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "link/contract.h"
#include "link/frequency_text.h"
#include "modem/local_modem.h"
#include "receiver/receiver.h"

namespace kavel::band {
namespace {

constexpr size_t kMaxChannels = 256;

const ChannelBankConfig& Checked(const Alphabet* alphabet, const ChannelBankConfig& c) {
  if (alphabet == nullptr) throw std::invalid_argument("alphabet must be given");
  if (c.spectrum.sample_rate != kModemSampleRate)
    throw std::invalid_argument("spectrum sample rate must be the modem's 8000 Hz");
  if (c.spectrum.hop == 0 || c.spectrum.hop % kAudioSamplesPerPhaseSample != 0)
    throw std::invalid_argument("spectrum hop must be a positive multiple of 16 samples");
  if (c.max_channels < 1 || c.max_channels > kMaxChannels)
    throw std::invalid_argument("maximum channels must be in 1..256");
  if (c.text_limit < 1) throw std::invalid_argument("text limit must be at least 1 byte");
  if (!(c.on_air_hold_s >= 0) || !std::isfinite(c.on_air_hold_s))
    throw std::invalid_argument("on-air hold must be a finite number of seconds, >= 0");
  if (c.confirm_symbols < 1 || c.confirm_symbols > 256)
    throw std::invalid_argument("confirm symbols must be in 1..256");
  if (!(c.max_phase_error >= 0 && c.max_phase_error <= 64))
    throw std::invalid_argument("maximum phase error must be within 0..64");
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

constexpr double kBlocksPerSecond = kModemSampleRate / kAudioSamplesPerPhaseSample;

uint64_t Blocks(double seconds) {
  return seconds > 0 ? static_cast<uint64_t>(std::llround(seconds * kBlocksPerSecond)) : 0;
}

}  // namespace

// One station's receive chain and what the viewer sees of it.
class ChannelBank::Channel final : public ReceiverEvents, private LocalModem::Peer {
 public:
  Channel(const Alphabet* alphabet, const ChannelBankConfig& config, const Station& station)
      : config_(&config),
        modem_(this, FrequencyWord(station.centre_hz)),
        receiver_(alphabet, this) {
    view.id = station.id;
    view.centre_hz = station.centre_hz;
    view.on_air = true;
    receiver_.SetAlphabet(config.alphabet);
    receiver_.SetAfc(true);
  }

  // As a click does: a station found mid-over is read at once.
  void OpenCarrierDetect() noexcept { receiver_.SetDcd(true); }

  // One block of audio: the modem's phase sample through the link's answer rule into
  // the receiver, in the order the terminal's link handler runs them.
  void Run(std::span<const float> block) noexcept { modem_.Step(block, {}); }

  // Whether the finder still hears the station; coming back on the air opens carrier
  // detect again, as a new find would.
  void SetOnAir(bool on) noexcept {
    if (on == view.on_air) return;
    view.on_air = on;
    if (on) receiver_.SetDcd(true);
    Touch();
  }

  // Forgets the characters not yet shown (the station is off the air).
  void DropPending() noexcept {
    pending_.clear();
    pending_at_.clear();
    pending_from_ = 0;
  }

  // True once, after the view changed.
  bool TakeChanged() noexcept {
    const bool changed = changed_;
    changed_ = false;
    return changed;
  }

  BankChannel view;

 private:
  // The answer rule: symbol off (the bank never transmits, so NET off too) and the
  // channel's own frequency, one packet byte per byte from the modem.
  int AnswerFor(uint8_t byte) override {
    if (byte & kRequestBit) {
      packet_ = EncodeAnswer({SymOff, FrequencyWord(view.centre_hz), false});
      packet_index_ = 0;
    }
    return packet_index_ < kPacketLength ? packet_[packet_index_++] : -1;
  }
  void Receive(uint8_t sample) override { receiver_.ProcessSample(sample); }

  void DcdChanged(bool on) override {
    view.dcd = on;
    Touch();
  }
  void RxChar(uint8_t c) override {
    if (!view.on_air) return;
    pending_.push_back(static_cast<char>(c));
    pending_at_.push_back({decisions_, error_sum_});
  }
  void PhasePlotted(uint8_t d) override {
    // The distance from the nearer ideal: 64 is steady, 192 reversed.
    const int off = (static_cast<int>(d) - 64) & 127;
    error_sum_ += static_cast<uint64_t>(std::min(off, 128 - off));
    ++decisions_;
    Judge();
  }
  // Shows or drops each waiting character once enough decisions have followed it.
  void Judge() noexcept {
    const size_t window = config_->confirm_symbols;
    bool shown = false;
    while (pending_from_ < pending_at_.size() &&
           decisions_ - pending_at_[pending_from_].decisions >= window) {
      const double mean = static_cast<double>(error_sum_ - pending_at_[pending_from_].error_sum) /
                          static_cast<double>(window);
      if (mean <= config_->max_phase_error) {
        Show(static_cast<uint8_t>(pending_[pending_from_]));
        shown = true;
      }
      ++pending_from_;
    }
    if (pending_from_ == pending_at_.size()) {
      pending_.clear();
      pending_at_.clear();
      pending_from_ = 0;
    }
    if (shown) Touch();
  }
  void Show(uint8_t c) noexcept {
    const size_t limit = config_->text_limit;
    if (view.text.size() >= limit) view.text.erase(0, view.text.size() - limit + 1);
    view.text.push_back(static_cast<char>(c));
  }
  void AfcStep(uint8_t d) override {
    // Followed only while the station is heard: noise would walk it away.
    if (!view.on_air) return;
    // A change of revision follows the shown frequency's tenths.
    const long long before = FrequencyTenths(view.centre_hz);
    view.centre_hz = AfcFollow(view.centre_hz, d);
    if (FrequencyTenths(view.centre_hz) != before) Touch();
  }
  void Touch() noexcept {
    ++view.revision;
    changed_ = true;
  }

  const ChannelBankConfig* config_;
  LocalModem modem_;
  Receiver receiver_;
  AnswerPacket packet_{};
  int packet_index_ = kPacketLength;
  bool changed_ = false;
  struct Mark {
    uint64_t decisions = 0;  // decisions_ when the character was decoded
    uint64_t error_sum = 0;  // and error_sum_
  };
  uint64_t decisions_ = 0;  // phase changes decided so far
  uint64_t error_sum_ = 0;  // the sum of their distances from the nearer ideal
  std::string pending_;     // decoded, waiting for the decisions after them
  std::vector<Mark> pending_at_;
  size_t pending_from_ = 0;  // the first not yet judged
};

ChannelBank::ChannelBank(const Alphabet* alphabet, const ChannelBankConfig& config)
    : alphabet_(alphabet),
      config_(Checked(alphabet, config)),
      spectrum_(config_.spectrum),
      finder_(FinderFor(spectrum_, config_.finder)),
      recent_(Blocks(config_.preroll_s) * kAudioSamplesPerPhaseSample, 0.0f),
      line_(spectrum_.bins()) {
  channels_.reserve(config_.max_channels);
  shown_.reserve(config_.max_channels);
}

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
  bool changed = false;
  for (auto& channel : channels_) {
    channel->Run(block);
    changed |= channel->TakeChanged();
  }
  if (changed) ++revision_;
  if (!recent_.empty()) {
    std::copy(block.begin(), block.end(), recent_.begin() + static_cast<ptrdiff_t>(recent_at_));
    recent_at_ = (recent_at_ + kAudioSamplesPerPhaseSample) % recent_.size();
  }
  if (spectrum_.process(block, line_) == 1) {
    finder_.process(line_);
    FollowStations();
    if (line_sink_) line_sink_(line_, spectrum_.noise_floor());
  }
  ++blocks_;
}

void ChannelBank::StartChannel(const Station& station) noexcept {
  channels_.push_back(std::make_unique<Channel>(alphabet_, config_, station));
  Channel& channel = *channels_.back();
  // Over the audio just past, carrier detect closed, to catch the symbol clock.
  const size_t ring_blocks = recent_.size() / kAudioSamplesPerPhaseSample;
  const size_t have = static_cast<size_t>(std::min<uint64_t>(ring_blocks, blocks_ + 1));
  for (size_t k = 0; k < have; ++k) {
    const size_t at =
        (recent_at_ + (ring_blocks - have + k) * kAudioSamplesPerPhaseSample) % recent_.size();
    channel.Run(std::span<const float>(recent_).subspan(at, kAudioSamplesPerPhaseSample));
  }
  channel.OpenCarrierDetect();
  channel.TakeChanged();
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
  const double now = finder_.now_s();
  for (auto& channel : channels_) {
    const Station* s = find(channel->view.id);
    const bool on = s->last_seen_s >= now - config_.on_air_hold_s;
    if (!on) channel->DropPending();
    channel->SetOnAir(on);
    changed |= channel->TakeChanged();
  }
  // New stations, oldest first (ids only grow), while there is room.
  for (const Station* oldest = nullptr;; oldest = nullptr) {
    if (channels_.size() >= config_.max_channels) break;
    for (const Station& s : stations) {
      const bool running = std::any_of(channels_.begin(), channels_.end(),
                                       [&](const auto& c) { return c->view.id == s.id; });
      if (!running && (oldest == nullptr || s.id < oldest->id)) oldest = &s;
    }
    if (oldest == nullptr) break;
    StartChannel(*oldest);
    changed = true;
  }
  if (changed) ++revision_;
  Reorder();
}

void ChannelBank::Reorder() noexcept {
  shown_.clear();
  for (const auto& channel : channels_) shown_.push_back(&channel->view);
  std::sort(shown_.begin(), shown_.end(), [](const BankChannel* a, const BankChannel* b) {
    return a->centre_hz != b->centre_hz ? a->centre_hz < b->centre_hz : a->id < b->id;
  });
}

void ChannelBank::reset() noexcept {
  spectrum_.reset();
  finder_.reset();
  channels_.clear();
  shown_.clear();
  std::fill(recent_.begin(), recent_.end(), 0.0f);
  recent_at_ = 0;
  block_fill_ = 0;
  blocks_ = 0;
  samples_ = 0;
  revision_ = 0;
}

}  // namespace kavel::band
