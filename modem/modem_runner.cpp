// Modem runner: one span of audio through the core at a time, between the parts
// that own the link, the keying, the recording and the receive outlets.
#include "modem/modem_runner.h"

#include <algorithm>
#include <span>

#include "link/contract.h"

namespace kavel {

namespace {

constexpr int kReceiveTimeoutMs =
    200;  // a soundcard that delivers nothing for this long has stalled
constexpr size_t kStallSamples = kReceiveTimeoutMs * kModemSampleRate / 1000;

}  // namespace

ModemRunner::ModemRunner(std::unique_ptr<AudioBackend> audio, int link_fd, RunnerConfig config)
    : audio_(std::move(audio)),
      config_(std::move(config)),
      steady_(config_.clock != nullptr ? config_.clock : &machine_clock_),
      said_(config_.diagnostics != nullptr ? config_.diagnostics : &DefaultDiagnostics()),
      core_(ModemCore::kStartWord, config_.tx_amplitude),
      exchange_(link_fd, ExchangeTiming{config_.answer_wait_ms, config_.gone_ms, config_.unread_fd},
                *steady_, core_),
      pacer_(*steady_),
      rx_(kSpan),
      tx_(kSpan) {}

ModemRunner::~ModemRunner() { Stop(); }

bool ModemRunner::Open(std::string* error) {
  if (open_) return true;
  if (!recording_.Open(config_.tx_wav, error)) return false;
  if (!keying_.Open(config_.ptt, config_.rig, *steady_, *said_, error) ||
      !outlets_.Start(config_.monitor_optional, *said_, error)) {
    Close();
    return false;
  }
  if (!audio_->Start(error)) {
    outlets_.Stop();
    Close();
    return false;
  }
  core_.reset();
  exchange_.Reset();
  over_end_.Reset();
  clock_ = 0;
  was_held_ = true;
  open_ = true;
  return true;
}

void ModemRunner::FinishOver() {
  // The terminal has gone, but its last answer is still to go on the air and the
  // carrier to ramp down. Nobody is waited for now.
  draining_ = true;
  for (int period = 0; period < OverEnd::kLongestRamp && core_.CarrierOn(); ++period) Step();
  draining_ = false;
  // Then the card plays what it holds of the over before it is closed, and the
  // transmitter stays keyed that long (and its tail).
  steady_->SleepFor(over_end_.DrainTime(audio_->PlaybackQueued(), keying_.ptt()));
}

void ModemRunner::Close() {
  // The transmitter is released first, nothing below may leave the radio keyed; but
  // only once the over has ended on the air.
  if (open_) FinishOver();
  keying_.Close();
  recording_.Close();
  if (open_) {
    audio_->Stop();
    outlets_.Stop();
  }
  open_ = false;
}

bool ModemRunner::Start(std::string* error) {
  if (!Open(error)) return false;
  pacer_.Rearm();
  thread_ = std::thread(
      [this] { pacer_.Run(audio_->SelfClocked(), config_.speed, [this] { return Step(); }); });
  return true;
}

void ModemRunner::Stop() {
  if (thread_.joinable()) {
    pacer_.Stop();
    thread_.join();
  }
  Close();
}

size_t ModemRunner::Step() {
  // Up to the fourth phase sample after the next request (phase sample 0 of a period,
  // out of the period's first block): the terminal sends byte 0 on the request and
  // one more byte on each of the next four samples, so with those in the same write
  // the whole answer comes back at once.
  constexpr uint64_t kPeriod = kSpan;
  constexpr uint64_t kEnd = kPacketLength * kAudioSamplesPerPhaseSample;
  const size_t span = static_cast<size_t>((kEnd + kPeriod - clock_ % kPeriod - 1) % kPeriod + 1);
  bool held = config_.hold_until_answered && exchange_.Gone() && !audio_->SelfClocked();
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
  PushToTalk& ptt = keying_.ptt();
  if (held) {
    std::fill_n(rx_.begin(), span, 0.0f);
  } else {
    std::fill_n(rx_.begin(), lead, 0.0f);
    if (!audio_->Receive(rx_.data() + lead, span - lead, kReceiveTimeoutMs)) {
      ++stalls_;
      exchange_.TakeControl();
      // The card's playback may have stalled as well, but a transmitter must not stay
      // keyed on a dead card: the wait counts as audio played.
      ptt.Follow(core_.CarrierOn(), audio_->PlaybackQueued(), kStallSamples);
      return 0;
    }
  }
  was_held_ = held;
  uint8_t phase[2];
  bool carrier_on = false;  // in any block of the span
  for (size_t at = 0; at < span; at += kAudioSamplesPerPhaseSample) {
    exchange_.BeforeBlock(draining_);
    const std::span<const float> rx(rx_.data() + at, kAudioSamplesPerPhaseSample);
    const std::span<float> tx(tx_.data() + at, kAudioSamplesPerPhaseSample);
    const size_t got = core_.Process(rx, tx, phase);
    for (size_t i = 0; i < got; ++i) exchange_.Queue(phase[i]);
    carrier_on = carrier_on || core_.CarrierOn();
  }
  clock_ += span;
  over_end_.Note(carrier_on, span);
  exchange_.Flush();
  if (!held) audio_->Transmit(tx_.data(), span);
  // After the span is queued: a release waits for everything ahead of it to play.
  ptt.Follow(carrier_on, audio_->PlaybackQueued(), span);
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
  if (!held) {
    outlets_.Deliver(std::span<const float>(rx_).first(span));
    recording_.Write(std::span<const float>(tx_).first(span));
  }
  return span;
}

SignalMeasures ModemRunner::Measures() const {
  std::lock_guard lock(measures_mutex_);
  return measures_;
}

std::string ModemRunner::Summary() const {
  std::string line = audio_->Summary();
  const std::string monitor = outlets_.MonitorSummary();
  if (!monitor.empty()) line += (line.empty() ? "monitor " : "; monitor ") + monitor;
  auto add = [&](const std::string& part) {
    if (part.empty()) return;
    if (!line.empty()) line += "; ";
    line += part;
  };
  if (stalls_ > 0) add(std::to_string(stalls_) + " audio stalls");
  if (exchange_.dropped() > 0)
    add(std::to_string(exchange_.dropped()) + " samples the link did not take");
  if (exchange_.link_errors() > 0) add(std::to_string(exchange_.link_errors()) + " link errors");
  if (exchange_.late_answers() > 0)
    add(std::to_string(exchange_.late_answers()) + " symbols the terminal answered too late");
  if (keying_.ptt().failures() > 0)
    add(std::to_string(keying_.ptt().failures()) + " push-to-talk failures");
  if (!recording_.error().empty()) add("transmit recording: " + recording_.error());
  return line;
}

}  // namespace kavel
