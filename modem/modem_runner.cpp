// Modem runner.
#include "modem/modem_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <span>

#include "link/contract.h"
#include "modem/audio_wav.h"
#include "modem/loopback.h"
#include "modem/sim_band.h"
#include "modem/sound_card.h"
#include "platform/posix/termios_port.h"
#include "platform/quote.h"

namespace kavel {

namespace {

constexpr int kReceiveTimeoutMs =
    200;  // a soundcard that delivers nothing for this long has stalled
constexpr size_t kStallSamples = kReceiveTimeoutMs * kModemSampleRate / 1000;
constexpr auto kLongestDrain = std::chrono::seconds(2);  // a ring's worth and more
// Symbol periods an over may still take once the terminal has gone: the symbol it
// answered last, the one after it, the ramp down, and room to spare.
constexpr int kLongestOverEnd = 8;
constexpr auto kWriteWait =
    std::chrono::milliseconds(50);  // a link that takes nothing for this long drops the span
constexpr int kMaxUnread = 512;   // samples (about a second) a terminal that is not there may find
constexpr long kGoneSamples = 500;                        // a terminal silent for a second has gone
constexpr auto kMaxLag = std::chrono::milliseconds(500);  // behind by more: start the clock again
// A terminal sends a packet of a few bytes per request; more than this in one go is a
// flood, and reading it all before the next span would let the far end stall the modem
// (and its Stop) for as long as it keeps writing.
constexpr size_t kMaxControlBytesPerCall = 4096;

}  // namespace

int OpenModemSerial(const std::string& device, std::string* error) {
  int fd = -1;
  if (OpenRawLine(device, kModemBaud, &fd, error) != 0) return -1;
  return fd;
}

std::unique_ptr<AudioBackend> MakeAudioBackend(const std::string& kind,
                                               const std::string& capture_device,
                                               const std::string& playback_device, uint32_t seed,
                                               std::string* error) {
  if (kind == "sim") {
    std::array<uint16_t, 128> codes{};
    if (!LoadInstalledStationAlphabet(&codes, error)) return nullptr;
    return std::make_unique<SimBand>(codes, SimBand::DefaultStations(), seed);
  }
  if (kind == "sound") return std::make_unique<SoundCard>(capture_device, playback_device);
  if (kind == "loop") return std::make_unique<Loopback>();
  if (kind.rfind("wav:", 0) == 0 && kind.size() > 4)
    return std::make_unique<WavInput>(kind.substr(4));
  *error = "unknown audio " + QuoteForMessage(kind) + " (sim, sound, loop or wav:FILE)";
  return nullptr;
}

std::unique_ptr<AudioBackend> MakeMonitor(const std::string& kind,
                                          const std::string& playback_device) {
  if (kind == "sound" || playback_device.empty() || playback_device == kNoMonitor) return nullptr;
  auto card = std::make_unique<SoundCard>("", playback_device == "default" ? "" : playback_device);
  card->PlaybackOnly();
  return card;
}

ModemRunner::ModemRunner(std::unique_ptr<AudioBackend> audio, int link_fd, RunnerConfig config)
    : audio_(std::move(audio)),
      fd_(link_fd),
      config_(std::move(config)),
      steady_(config_.clock != nullptr ? config_.clock : &machine_clock_),
      core_(ModemCore::kStartWord, config_.tx_amplitude),
      rx_(kSpan),
      tx_(kSpan) {
  out_.reserve(kSpan);
}

ModemRunner::~ModemRunner() { Stop(); }

bool ModemRunner::Open(std::string* error) {
  if (open_) return true;
  if (!config_.tx_wav.empty()) {
    recording_ = WavWriter::Create(config_.tx_wav, error);
    if (!recording_) return false;
  }
  if (!config_.ptt.empty() && !ptt_.Open(config_.ptt, error)) {
    Close();
    return false;
  }
  if (config_.rig.model != 0) {
    // A rig that does not answer is no reason to stop: it says so once and is tried again.
    rig_ = std::make_unique<RigLink>(std::make_unique<HamlibRig>(config_.rig), *steady_,
                                     DefaultDiagnostics());
    rig_->Start();
    if (config_.ptt.empty()) ptt_.Attach(MakeCatPtt(rig_.get()));
  }
  if (monitor_ && !monitor_->Start(error)) {
    if (!config_.monitor_optional) {
      Close();
      return false;
    }
    // Asked for by default, not by the operator: the band is still seen, only not heard.
    std::fprintf(stderr, "kavel: the band is not heard on a soundcard: %s\n", error->c_str());
    error->clear();
    monitor_.reset();
  }
  if (!audio_->Start(error)) {
    if (monitor_) monitor_->Stop();
    Close();
    return false;
  }
  core_.reset();
  clock_ = 0;
  unflushed_ = 0;
  was_held_ = true;
  since_request_ = -1;
  packet_bytes_ = 0;
  terminal_present_ = false;
  unanswered_ = -1;
  maybe_late_ = false;
  since_carrier_ = 0;
  open_ = true;
  return true;
}

void ModemRunner::FinishOver() {
  // The terminal has gone, but its last answer is still to go on the air and the
  // carrier to ramp down: however the run ended, the over ends whole, on the card and
  // in the recording. Nobody is waited for now.
  draining_ = true;
  for (int period = 0; period < kLongestOverEnd && core_.CarrierOn(); ++period) Step();
  draining_ = false;
  // Then the card plays what it holds of the over before it is closed, and the
  // transmitter stays keyed that long (and its tail).
  const size_t queued = audio_->PlaybackQueued();
  size_t hold = queued > since_carrier_ ? queued - since_carrier_ : 0;
  if (ptt_.keyed())
    hold = std::max(hold, ptt_.release_in() > 0 ? ptt_.release_in() : ptt_.HoldFor(queued));
  steady_->SleepFor(std::min<SteadyClock::Duration>(
      std::chrono::microseconds(hold * 1000000 / kModemSampleRate), kLongestDrain));
}

void ModemRunner::Close() {
  // The transmitter is released first, nothing below may leave the radio keyed; but
  // only once the over has ended on the air.
  if (open_) FinishOver();
  ptt_.Close();
  if (rig_) {
    rig_->Stop();
    rig_.reset();
  }
  if (recording_) {
    std::string error;
    if (!recording_->Close(&error)) recording_error_ = error;
    recording_.reset();
  }
  if (open_) {
    audio_->Stop();
    if (monitor_) monitor_->Stop();
  }
  open_ = false;
}

bool ModemRunner::Start(std::string* error) {
  if (!Open(error)) return false;
  {
    std::lock_guard<std::mutex> lock(stop_mutex_);
    stop_ = false;
  }
  thread_ = std::thread([this] { Run(); });
  return true;
}

void ModemRunner::Stop() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(stop_mutex_);
      stop_ = true;
    }
    stop_signal_.notify_all();
    thread_.join();
  }
  Close();
}

void ModemRunner::Run() {
  const bool paced = !audio_->SelfClocked() && config_.speed > 0;
  const double rate = kModemSampleRate * (config_.speed > 0 ? config_.speed : 1.0);
  SteadyClock::TimePoint start = steady_->Now();
  uint64_t samples = 0;
  std::unique_lock<std::mutex> lock(stop_mutex_);
  while (!stop_) {
    if (paced) {
      const auto due = start + std::chrono::duration_cast<SteadyClock::Duration>(
                                   std::chrono::duration<double>(samples / rate));
      if (steady_->WaitUntil(lock, stop_signal_, due, [this] { return stop_; })) break;
      if (steady_->Now() - due > kMaxLag) {
        start = steady_->Now();
        samples = 0;
      }
    }
    lock.unlock();
    samples += Step();
    lock.lock();
  }
}

bool ModemRunner::TerminalGone() const {
  return unanswered_ < 0 ||
         (unanswered_ > kGoneSamples &&
          steady_->Now() - last_heard_ > std::chrono::milliseconds(config_.gone_ms));
}

size_t ModemRunner::Step() {
  // Up to the fourth phase sample after the next request (phase sample 0 of a period,
  // out of the period's first block): the terminal sends byte 0 on the request and
  // one more byte on each of the next four samples, so with those in the same write
  // the whole answer comes back at once.
  constexpr uint64_t kPeriod = kSpan;
  constexpr uint64_t kEnd = kPacketLength * kAudioSamplesPerPhaseSample;
  const size_t span = static_cast<size_t>((kEnd + kPeriod - clock_ % kPeriod - 1) % kPeriod + 1);
  bool held = config_.hold_until_answered && TerminalGone() && !audio_->SelfClocked();
  // Audio that was held begins on a symbol period of the modem's clock, as it does
  // in kavel-decode, so the terminal meets a recording on the same footing however
  // long it took to answer and at any speed (the receive frequency then changes at
  // the same places in the signal).
  size_t lead = 0;
  if (!held && was_held_) {
    const size_t to_period =
        (kAudioSamplesPerSymbol - clock_ % kAudioSamplesPerSymbol) % kAudioSamplesPerSymbol;
    if (to_period >= span) {
      held = true;
    } else {
      lead = to_period;
    }
  }
  if (held) {
    std::fill_n(rx_.begin(), span, 0.0f);
  } else {
    std::fill_n(rx_.begin(), lead, 0.0f);
    if (!audio_->Receive(rx_.data() + lead, span - lead, kReceiveTimeoutMs)) {
      ++stalls_;
      TakeControl();
      // The card's playback may have stalled as well, but a transmitter must not stay
      // keyed on a dead card: the wait counts as audio played.
      ptt_.Follow(core_.CarrierOn(), audio_->PlaybackQueued(), kStallSamples);
      return 0;
    }
  }
  was_held_ = held;
  uint8_t phase[2];
  bool carrier_on = false;  // in any block of the span
  for (size_t at = 0; at < span; at += kAudioSamplesPerPhaseSample) {
    TakeControl();
    if (since_request_ == kPhaseSamplesPerSymbol - 1 && !draining_) AwaitAnswer();
    const std::span<const float> rx(rx_.data() + at, kAudioSamplesPerPhaseSample);
    const std::span<float> tx(tx_.data() + at, kAudioSamplesPerPhaseSample);
    const size_t got = core_.Process(rx, tx, phase);
    for (size_t i = 0; i < got; ++i) {
      out_.push_back(phase[i]);
      if (unanswered_ >= 0) ++unanswered_;
      if ((phase[i] & kRequestBit) != 0) {
        since_request_ = 0;
        packet_bytes_ = 0;
      } else if (since_request_ >= 0) {
        ++since_request_;
      }
    }
    carrier_on = carrier_on || core_.CarrierOn();
  }
  clock_ += span;
  since_carrier_ = carrier_on ? 0 : since_carrier_ + span;
  Flush();
  if (!held) audio_->Transmit(tx_.data(), span);
  // After the span is queued: a release waits for everything ahead of it to play.
  ptt_.Follow(carrier_on, audio_->PlaybackQueued(), span);
  if (!held && monitor_) monitor_->Transmit(rx_.data(), span);
  if (!held && receive_tap_) receive_tap_(std::span<const float>(rx_).first(span));
  if (!held && meter_) {
    meter_->process(std::span<const float>(rx_).first(span), core_.RxFreqWord());
    // Once a second of audio: figures that changed with every symbol would flicker.
    metered_ += span;
    if (metered_ >= static_cast<size_t>(kModemSampleRate)) {
      metered_ = 0;
      std::lock_guard lock(measures_mutex_);
      measures_ = meter_->measures();
    }
  }
  // Held, the modem has no terminal and transmits nothing: the recording starts
  // with the first span a terminal has a say in.
  if (recording_ && !held) {
    std::string error;
    if (!recording_->Write(std::span<const float>(tx_).first(span), &error)) {
      recording_error_ = error;
      recording_.reset();
    }
  }
  return span;
}

SignalMeasures ModemRunner::Measures() const {
  std::lock_guard lock(measures_mutex_);
  return measures_;
}

void ModemRunner::TakeControl() {
  uint8_t buffer[64];
  for (size_t taken = 0; taken < kMaxControlBytesPerCall; taken += sizeof buffer) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) {
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != EIO) {
        ++link_errors_;
      }
      return;
    }
    core_.Control(std::span<const uint8_t>(buffer, static_cast<size_t>(n)));
    if (maybe_late_) ++late_answers_;
    maybe_late_ = false;
    packet_bytes_ += static_cast<int>(n);
    terminal_present_ = true;
    unanswered_ = 0;
    last_heard_ = steady_->Now();
  }
}

// Called with the request's answer due before the next block: a terminal that has
// been answering gets a grace period; one that has not answered is not waited for.
void ModemRunner::AwaitAnswer() {
  if (packet_bytes_ >= kPacketLength || !terminal_present_ || config_.answer_wait_ms <= 0) return;
  Flush();
  const auto end = steady_->Now() + std::chrono::milliseconds(config_.answer_wait_ms);
  while (packet_bytes_ < kPacketLength) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - steady_->Now());
    pollfd p{fd_, POLLIN, 0};
    if (left.count() <= 0 || steady_->PollFor(&p, 1, left) <= 0) break;
    TakeControl();
  }
  if (packet_bytes_ < kPacketLength) {
    maybe_late_ = true;
    terminal_present_ = false;
  }
}

void ModemRunner::Flush() {
  // Before a terminal opens the pty (or after it closed it) the samples pile up in
  // the pty; a terminal that comes later should find the present, not old audio.
  // The queue the far end reads is not all the pty holds: the kernel moves what the
  // master wrote into it from a worker of its own, which on a busy machine runs
  // late, so its count can show nothing of what was written since. With nobody
  // answering, what was written is counted here too.
  if (config_.unread_fd >= 0) {
    int unread = 0;
    const bool counted = ::ioctl(config_.unread_fd, FIONREAD, &unread) == 0;
    const bool nobody = TerminalGone() && unflushed_ > static_cast<size_t>(kMaxUnread);
    if ((counted && unread > kMaxUnread) || nobody) {
      tcflush(config_.unread_fd, TCIFLUSH);
      unflushed_ = 0;
    }
  }
  size_t done = 0;
  while (done < out_.size()) {
    const ssize_t n = ::write(fd_, out_.data() + done, out_.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Nobody reads the far end: nothing is lost that anyone would have seen.
      if (!terminal_present_) break;
      pollfd p{fd_, POLLOUT, 0};
      if (steady_->PollFor(&p, 1, kWriteWait) > 0 && (p.revents & POLLOUT) != 0) continue;
    } else {
      ++link_errors_;
    }
    dropped_ += static_cast<long>(out_.size() - done);
    break;
  }
  unflushed_ += done;
  out_.clear();
}

std::string ModemRunner::Summary() const {
  std::string line = audio_->Summary();
  if (monitor_ && !monitor_->Summary().empty()) {
    line += (line.empty() ? "monitor " : "; monitor ") + monitor_->Summary();
  }
  auto add = [&](const std::string& part) {
    if (part.empty()) return;
    if (!line.empty()) line += "; ";
    line += part;
  };
  if (stalls_ > 0) add(std::to_string(stalls_) + " audio stalls");
  if (dropped_ > 0) add(std::to_string(dropped_) + " samples the link did not take");
  if (link_errors_ > 0) add(std::to_string(link_errors_) + " link errors");
  if (late_answers_ > 0)
    add(std::to_string(late_answers_) + " symbols the terminal answered too late");
  if (ptt_.failures() > 0) add(std::to_string(ptt_.failures()) + " push-to-talk failures");
  if (!recording_error_.empty()) add("transmit recording: " + recording_error_);
  return line;
}

}  // namespace kavel
