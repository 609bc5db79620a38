// The browser's receivers: every station the signal finder shows gets a channel of
// its own. The band goes through one channelizer (band/channelizer.h: the modem's
// mixing and receive filter for all channels at once); a channel is its share of that,
// tuned to the station's centre, and a reader. By default that is kavel-decode's
// weak-signal reader (the symbol synchroniser's readings at the symbol centres into a
// SoftReceiver, whose measure of the carrier's turn moves the channel's frequency);
// ChannelReader::kClassic gives each channel the terminal's own receive chain instead:
// the modem's symbol synchroniser, the retuning the terminal's link would send (the
// channel's frequency word with each symbol's packet), and a Receiver with AFC on,
// whose AFC steps move that channel's frequency as the terminal's do. Either way
// carrier detect is opened when the channel starts, as a click does, so a station
// found mid-over is read at once; the reader's own rules close it.
//
// A new channel first runs over the last preroll_s of audio with carrier detect closed,
// as a receiver's is before a click, so that its symbol clock and AFC have caught the
// station before the first character is shown; a preamble there opens it by the
// reader's own rule, so that a station the finder took a second or two to be sure of
// (beside a close neighbour) is read from its start. Then carrier detect is opened.
//
// A channel is listed (channels()) only once its decisions have looked like BPSK: of
// 64 in a row, at most max_far_decisions (the soft reader: soft_max_far_decisions) lie
// far from both ideals, and, for the soft reader, none of those faded far under the
// recent power. A keyed FSK tone (RTTY, 75 Bd FSK), a keyed carrier (Morse) or a burst
// of noise the finder took for a station never gets there, so it is neither listed nor
// read; characters a BPSK channel decoded before, within those 64 decisions, are
// judged and shown as it qualifies.
//
// Characters reach a channel's text only once the decisions around them look like a
// signal. The classic reader's decisions are its phase changes; the mean distance of
// the next confirm_symbols of them from the nearer ideal (steady or reversed) must be
// under max_phase_error. The soft reader's are its readings' phases against its
// detector's reference, which a weak station or a close neighbour scatters less; its
// characters come about a second after their last symbol, and the mean over the next
// soft_confirm_symbols must be under soft_max_phase_error. For either, so must the
// mean over a character's own last symbols. Noise gives a mean of a quarter turn's
// half (32 of 256); so what the reader decodes from the noise after a station's carrier
// drops, or before it keys up, is never shown. Characters are taken only while the
// station is on the air (found by the finder within on_air_hold_s); meanwhile the soft
// reader rests. A listed channel whose latest decisions still look like BPSK tells the
// finder it reads its station (SignalFinder::Heard), at the frequency its AFC holds:
// two stations closer than a main lobe pull the finder's own measure of each towards
// the other. The finder passes over noise, so noise alone shows next to nothing. While
// its station is off the air a channel holds its frequency, as the terminal holds RX
// while transmitting. A channel is freed when the finder forgets its station (ten
// seconds of silence by default). Channels are bounded only by max_channels; when that
// is reached, the channel whose station has been off the air longest makes room for a
// new one.
//
// Audio is taken in spans of any size and worked in blocks of the modem's 16 samples,
// so the result does not depend on how it is cut. No threads: the owner calls process().
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "alphabet/alphabet.h"
#include "band/channelizer.h"
#include "band/signal_finder.h"
#include "band/spectrum.h"
#include "dsp/msdd.h"
#include "link/contract.h"

namespace kavel::band {

// How a channel reads its station: kavel-decode's weak-signal reader, or the
// terminal's own receiver (ASCII framing is always read by the latter).
enum class ChannelReader { kSoft, kClassic };

struct ChannelBankConfig {
  // The spectrum the finder looks at; sample_rate must be the modem's 8000 Hz and hop a
  // whole number of the modem's 16-sample blocks.
  SpectrumConfig spectrum;
  // The finder's thresholds and times; its geometry (bin_hz, first_hz, bins, line_rate)
  // is taken from the spectrum.
  FinderConfig finder;
  // Channels run at once, 1..1024.
  size_t max_channels = 512;
  // Bytes of received text a channel keeps (its latest), >= 1.
  size_t text_limit = 4096;
  // Seconds after the finder last found a station that its channel still counts as on
  // the air, >= 0 and finite.
  double on_air_hold_s = 2.0;
  // Decisions after a character that must look like a signal for it to be shown, 1..256,
  // and the highest mean phase error (in 1/256 turn, from either ideal) that does, 0..64.
  size_t confirm_symbols = 16;
  double max_phase_error = 20;
  // A channel is listed, and its text shown, once at most this many of 64 decisions in
  // a row lie a quarter turn's half or more from both ideals (BPSK's few, FSK's and
  // noise's a fifth or more), 0..63.
  size_t max_far_decisions = 5;
  // The soft reader's detector. Its reference is a symbol longer than kavel-decode's
  // (whose shorter one follows a fade better): the channels judge each reading
  // against the reference from the readings before it, which a neighbour 25 to 30 Hz
  // away scatters less when it holds more symbols. Refused with a time constant
  // under 1.
  MultiSymbolDetector::Config soft_detector = {.reference_symbols = 3.0, .turn_symbols = 40.0};
  // The same three as above for the soft reader, whose readings are measured against
  // its reference of several symbols rather than against the symbol before: a close
  // neighbour scatters them less, and noise as much (a mean of 32, half far). Its
  // text comes a second late anyway; judged over two seconds after it, noise read
  // after a carrier drops stands out from a station beside a 0 dB neighbour 25 Hz
  // away, which 16 symbols did not tell apart (bench/README.md).
  size_t soft_confirm_symbols = 64;
  double soft_max_phase_error = 27;
  size_t soft_max_far_decisions = 8;
  // Each channel's receive filter: 0 for the main receiver's channel filter (a Nyquist
  // raised cosine over the sender's pulse, six symbols long, nothing past 23.4 Hz),
  // else a matched pulse (a Hann window) of that many taps, 2..1537. The matched
  // pulse lets a neighbour 25 to 40 Hz away in far more (bench/README.md).
  size_t filter_taps = 0;
  // Seconds of audio a new channel runs over as it starts, 0..10.
  double preroll_s = 5.0;
  // The framing every channel reads.
  AlphabetKind alphabet = amVaricode;
  ChannelReader reader = ChannelReader::kSoft;
};

// What a viewer sees of one channel.
struct BankChannel {
  uint32_t id = 0;        // the finder's station id: the same while the channel runs
  double centre_hz = 0;   // the channel's receive frequency, following the station (AFC)
  bool on_air = false;    // its station found within on_air_hold_s
  bool dcd = false;       // its receiver's carrier detect
  uint64_t revision = 0;  // changes whenever anything above or the text changes
  std::string text;       // the latest text_limit bytes received, as the log sees them
  uint64_t received = 0;  // bytes received since the channel started (text's tail ends there)
};

class ChannelBank {
 public:
  // alphabet is not owned and must outlive the bank. Throws std::invalid_argument
  // naming the first setting out of range (or a missing alphabet).
  explicit ChannelBank(const Alphabet* alphabet, const ChannelBankConfig& config = {});
  ~ChannelBank();
  ChannelBank(const ChannelBank&) = delete;
  ChannelBank& operator=(const ChannelBank&) = delete;

  const ChannelBankConfig& config() const noexcept { return config_; }

  // Takes all of `audio` (8000 Hz receive audio; samples that are not finite count as
  // silence) and runs the spectrum, the finder and every channel over it. Returns the
  // number of samples taken.
  size_t process(std::span<const float> audio) noexcept;

  // The channels running, in order of their current frequency; valid until the next
  // process() or reset().
  const std::vector<const BankChannel*>& channels() const noexcept { return shown_; }
  // Changes whenever a channel starts, stops or changes.
  uint64_t revision() const noexcept { return revision_; }
  // The finder (its stations, detections and clock) and the spectrum it looks at.
  const SignalFinder& finder() const noexcept { return finder_; }
  const Spectrum& spectrum() const noexcept { return spectrum_; }
  // Hands each spectrum line the finder looks at, and the noise floor under it, to a
  // viewer (the waterfall), so the band is transformed once for both.
  using LineSink = std::function<void(std::span<const float> line, float floor)>;
  void SetLineSink(LineSink sink) { line_sink_ = std::move(sink); }

  // Seconds of audio taken since construction or reset().
  double now_s() const noexcept { return static_cast<double>(samples_) / kModemSampleRate; }

  // Memory the bank holds, in bytes (its channels' text included): what a long run
  // must keep flat.
  size_t memory_bytes() const noexcept;

  // The end of the audio (a recording's): each channel gives what its reader still
  // holds, judged on the decisions there are after it. Audio after it is read
  // afresh: each soft reader starts over, carrier detect closed.
  void Finish() noexcept;

  // Back to the state of a new ChannelBank.
  void reset() noexcept;

 private:
  class Channel;

  void RunBlock() noexcept;
  void FollowStations() noexcept;
  void StartChannel(const Station& station) noexcept;
  void Reorder() noexcept;

  const Alphabet* alphabet_;
  ChannelBankConfig config_;
  ReceiveFilter filter_;  // every channel's
  Spectrum spectrum_;
  SignalFinder finder_;
  std::vector<std::unique_ptr<Channel>> channels_;  // in order of starting
  std::vector<const BankChannel*> shown_;
  size_t preroll_frames_;
  Channelizer channelizer_;
  std::vector<float> hop_;  // audio of the channelizer's next frame
  size_t hop_fill_ = 0;
  float block_[kAudioSamplesPerPhaseSample] = {};
  size_t block_fill_ = 0;
  std::vector<float> line_;
  LineSink line_sink_;
  uint64_t samples_ = 0;
  uint64_t revision_ = 0;
};

}  // namespace kavel::band
