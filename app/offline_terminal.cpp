// Offline wiring of modem and terminal. The link's handler answers one packet byte
// per received byte, exactly as on a serial line, so packet timing matches the real
// link: a packet is whole four samples after its request.
#include "app/offline_terminal.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dsp/nco.h"
#include "link/frequency_text.h"
#include "link/modem_link.h"
#include "link/rings.h"
#include "platform/fatal_io_error.h"
#include "platform/framebuffer.h"
#include "platform/null_speaker.h"
#include "platform/posix/posix_files.h"
#include "terminal/terminal.h"

namespace kavel {
namespace {

// Room the transmitter keeps in the queue: more than any one character queues.
constexpr uint16_t kQueueHeadroom = 512;

// The log file: every byte goes to the sink.
class SinkFile : public File {
 public:
  explicit SinkFile(OfflineTerminal::CharSink* sink) : sink_(sink) {}
  int ReadByte(uint8_t*, bool* end) override {
    *end = true;
    return 0;
  }
  int WriteByte(uint8_t byte) override {
    if (*sink_) (*sink_)(byte);
    return 0;
  }
  int Close() override { return 0; }

 private:
  OfflineTerminal::CharSink* sink_;
};

// Text to send, read as the file pump reads a file.
class TextFile : public File {
 public:
  explicit TextFile(std::string_view text) : text_(text) {}
  int ReadByte(uint8_t* byte, bool* end) override {
    *end = pos_ >= text_.size();
    if (!*end) *byte = static_cast<uint8_t>(text_[pos_++]);
    return 0;
  }
  int WriteByte(uint8_t) override { return EBADF; }
  int Close() override { return 0; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// The log goes to the sink; every other name is a real file.
class OfflineFiles : public FileSystem {
 public:
  explicit OfflineFiles(OfflineTerminal::CharSink* sink) : sink_(sink) {}
  int Open(const std::string& name, OpenMode mode, std::unique_ptr<File>* file) override {
    if (name == kLogFileName) {
      *file = std::make_unique<SinkFile>(sink_);
      return 0;
    }
    return real_.Open(name, mode, file);
  }

 private:
  OfflineTerminal::CharSink* sink_;
  PosixFileSystem real_;
};

// Nothing ever waits offline: a wait for room in the queue cannot happen, as the
// transmit loop keeps room before every character.
class NoIdle : public Idle {
 public:
  void Wait(int) override {}
  void Wake() override {}
};

// The terminal's end of the in-process line: the link's own handler answers, and the
// terminal takes the sample from the ring as its main loop does.
class TerminalPeer : public LocalModem::Peer {
 public:
  explicit TerminalPeer(std::unique_ptr<Terminal>* terminal) : terminal_(terminal) {}
  int AnswerFor(uint8_t byte) override { return (*terminal_)->link().HandleModemByte(byte); }
  // One byte in, one sample out: the ring never fills.
  void Receive(uint8_t) override { (*terminal_)->ProcessSample(); }

 private:
  std::unique_ptr<Terminal>* terminal_;
};

}  // namespace

struct OfflineTerminal::Impl {
  CharSink received;
  std::unique_ptr<Framebuffer> screen = std::make_unique<Framebuffer>();
  NullSpeaker speaker;
  OfflineFiles files{&received};
  NoIdle idle;
  std::unique_ptr<Terminal> terminal;
  TerminalPeer peer{&terminal};
};

OfflineTerminal::OfflineTerminal() : impl_(std::make_unique<Impl>()) {}

OfflineTerminal::~OfflineTerminal() = default;

Terminal& OfflineTerminal::terminal() { return *impl_->terminal; }

bool OfflineTerminal::Start(const OfflineSettings& settings, const std::string& program_dir,
                            CharSink received, std::string* error) {
  if (!(settings.freq_hz >= kMinRxFreq && settings.freq_hz <= kMaxRxFreq)) {
    *error = "frequency must lie within 0 to 4000 Hz";
    return false;
  }
  impl_->terminal.reset();
  impl_->received = std::move(received);
  PlatformServices services;
  services.graphics = impl_->screen.get();
  services.text = impl_->screen.get();
  services.speaker = &impl_->speaker;
  services.files = &impl_->files;
  services.idle = &impl_->idle;
  impl_->terminal = std::make_unique<Terminal>(services, Settings{}, nullptr);
  Terminal& t = *impl_->terminal;

  if (!t.LoadAlphabet(FindAlphabetFile(&impl_->files, program_dir))) {
    *error = "Unable to load varicode alphabet file";
    return false;
  }
  modem_ = std::make_unique<LocalModem>(&impl_->peer, nco::HzToWord(settings.freq_hz), 0.5f,
                                        settings.matched_length);
  sense_ = std::make_unique<SignalSense>(modem_->core().RxFreqWord());
  sense_->SetReport(&report_);
  sensing_ = settings.signal_sense;
  if (sensing_) t.SetSignalReport(&report_);

  t.tuner().TuneTo(settings.freq_hz, TuneCause::kSet);
  t.tuner().SetTxFreq(settings.freq_hz);
  t.SetNet(true);
  t.SetAlphabet(settings.ascii ? amAscii : amVaricode);
  t.SetAfc(settings.afc);
  t.SetSquelchBypass(settings.no_squelch);
  try {
    t.SetLog(true);
  } catch (const FatalIoError& e) {
    *error = FatalIoReport(e.code);
    return false;
  }
  return true;
}

void OfflineTerminal::Step(std::span<const float> rx, std::span<float> tx) {
  // The detector hears what the modem hears, before the terminal takes its sample.
  if (sensing_) sense_->process(rx, modem_->core().RxFreqWord());
  modem_->Step(rx, tx);
}

void OfflineTerminal::Finish() { terminal().ReleaseHeldText(); }

void OfflineTerminal::Receive(std::span<const float> audio) {
  while (!audio.empty()) {
    const size_t n = std::min(audio.size(), kAudioSamplesPerPhaseSample);
    Step(audio.first(n), {});
    audio = audio.subspan(n);
  }
}

bool OfflineTerminal::RunPeriods(int periods, const AudioSink& out) {
  static const float kSilence[kAudioSamplesPerSymbol] = {};
  float tx[kAudioSamplesPerSymbol];
  for (int p = 0; p < periods; ++p) {
    for (size_t i = 0; i < kAudioSamplesPerSymbol; i += kAudioSamplesPerPhaseSample) {
      Step(std::span(kSilence + i, kAudioSamplesPerPhaseSample),
           std::span(tx + i, kAudioSamplesPerPhaseSample));
    }
    if (!out(tx)) return false;
  }
  return true;
}

bool OfflineTerminal::Transmit(std::string_view text, const AudioSink& out, int lead, int tail) {
  Terminal& t = *impl_->terminal;
  Transmitter& tx = t.transmitter();
  const Rings& rings = t.link().rings();
  if (!RunPeriods(lead, out)) return false;
  tx.SetTx(true);
  // The same pump as F9: a file's line ends go out as they stand, nothing is echoed.
  tx.StartFile(std::make_unique<TextFile>(text));
  while (tx.FileSending()) {
    // Whatever the modem has taken leaves room; SendSymbol alone would wait forever.
    while (rings.QueuedSymbols() > kTxQueueSize - kQueueHeadroom) {
      if (!RunPeriods(1, out)) return false;
    }
    tx.PumpFile();
  }
  tx.SetTx(false);
  while (rings.QueuedSymbols() > 0 || modem_->core().CarrierOn()) {
    if (!RunPeriods(1, out)) return false;
  }
  return RunPeriods(tail, out);
}

}  // namespace kavel
