// The software modem inside the terminal: a pty pair whose master end the modem
// runner drives on its own thread, with the audio --modem names. The terminal
// opens the slave path with its ordinary serial code, so the embedded modem and a
// box on a real port look the same to it.
#include "app/embedded_modem.h"

#include <random>

#include "modem/audio_choice.h"
#include "modem/modem_runner.h"
#include "rig/rig_control.h"
#include "modem/pty_pair.h"
#include "modem/signal_sense.h"
#include "modem/sim_band.h"
#include "station/option_values.h"

namespace kavel {

struct EmbeddedModem::Impl {
  PtyPair pty;
  std::unique_ptr<ModemRunner> runner;
  std::function<void(std::span<const float>)> tap;
  Diagnostics* diagnostics = nullptr;
  // The signal detector hears what the modem hears, on the modem's thread, at the
  // receive word the modem uses.
  std::unique_ptr<SignalSense> sense;
  SignalReport report;
};

namespace {
Diagnostics& Said(Diagnostics* sink) { return sink != nullptr ? *sink : DefaultDiagnostics(); }
}  // namespace

void EmbeddedModem::SetDiagnostics(Diagnostics* sink) { impl_->diagnostics = sink; }

const SignalReport* EmbeddedModem::signal_report() const { return &impl_->report; }

void EmbeddedModem::SetReceiveTap(std::function<void(std::span<const float>)> tap) {
  impl_->tap = std::move(tap);
}

std::optional<double> EmbeddedModem::DialHz() const {
  if (!impl_->runner || impl_->runner->rig() == nullptr) return {};
  return impl_->runner->rig()->DialHz();
}

SignalMeasures EmbeddedModem::Measures() const {
  if (!impl_->runner) return {};
  return impl_->runner->Measures();
}

EmbeddedModem::EmbeddedModem() : impl_(std::make_unique<Impl>()) {}
EmbeddedModem::~EmbeddedModem() { Stop(); }

bool EmbeddedModem::Start(const Options& options, std::string* device, std::string* error) {
  Stop();
  device->clear();
  if (options.modem == "serial") {
    *error = "the modem is on a serial port, not built in";
    return false;
  }
  const uint32_t seed = std::random_device{}();
  std::unique_ptr<AudioBackend> audio = MakeAudioBackend(options.modem, CaptureDeviceFor(options),
                                                         PlaybackDeviceFor(options), seed, error);
  if (!audio && options.modem == "sim") {
    // The terminal has loaded its alphabet by now; a file it took that the stations'
    // stricter reader refuses leaves a band of noise alone rather than no modem.
    audio = std::make_unique<SimBand>(std::array<uint16_t, 128>{}, std::vector<SimStation>{}, seed);
  }
  if (!audio) return false;
  if (!impl_->pty.Open(error)) return false;
  RunnerConfig config;
  config.speed = options.speed;
  config.tx_wav = options.tx_wav;
  config.ptt = options.ptt;
  config.tx_amplitude = TxAmplitude(options.tx_level_db);
  if (!RigChoiceFor(options, &config.rig, error)) return false;
  config.unread_fd = impl_->pty.held_slave();
  // In a window the simulated band is heard on the usual soundcard unless the operator
  // names another or "none"; scripts and tests (--headless) stay quiet unless asked.
  std::string monitor = PlaybackDeviceFor(options);
  if (monitor.empty() && options.modem == "sim" && !options.headless) {
    monitor = "default";
    config.monitor_optional = true;
  }
  std::unique_ptr<AudioBackend> monitor_card = MakeMonitor(options.modem, monitor);
  if (impl_->diagnostics != nullptr) {
    audio->SetDiagnostics(impl_->diagnostics);
    if (monitor_card) monitor_card->SetDiagnostics(impl_->diagnostics);
  }
  config.diagnostics = impl_->diagnostics;
  impl_->runner = std::make_unique<ModemRunner>(std::move(audio), impl_->pty.master(), config);
  impl_->runner->SetMonitor(std::move(monitor_card));
  impl_->sense = std::make_unique<SignalSense>(impl_->runner->core().RxFreqWord());
  impl_->sense->SetReport(&impl_->report);
  impl_->runner->SetReceiveTap([impl = impl_.get()](std::span<const float> audio) {
    if (impl->tap) impl->tap(audio);
    impl->sense->process(audio, impl->runner->core().RxFreqWord());
  });
  impl_->runner->EnableMeter();
  if (!impl_->runner->Start(error)) {
    impl_->runner.reset();
    impl_->pty.Close();
    return false;
  }
  *device = impl_->pty.slave_path();
  return true;
}

bool EmbeddedModem::SourceEnded() const {
  return impl_ && impl_->runner && impl_->runner->SourceEnded();
}

void EmbeddedModem::Stop() {
  if (!impl_) return;
  if (impl_->runner) {
    impl_->runner->Stop();
    const std::string summary = impl_->runner->Summary();
    if (!summary.empty()) Said(impl_->diagnostics).Say("modem: " + summary);
    impl_->runner.reset();
  }
  impl_->pty.Close();
}

}  // namespace kavel
