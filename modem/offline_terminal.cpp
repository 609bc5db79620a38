// Offline wiring of modem and terminal. The handler sends one packet byte per
// received byte, exactly as on a serial line, so packet timing matches the real
// link: a packet is whole four samples after its request.
#include "modem/offline_terminal.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "alphabet/alphabet.h"
#include "console/frequencies.h"
#include "console/labels.h"
#include "frame/terminal.h"
#include "link/modem_link.h"
#include "link/rings.h"
#include "modem/dsp_nco.h"
#include "platform/framebuffer.h"
#include "platform/null_speaker.h"
#include "platform/posix/posix_files.h"
#include "receiver/demodulator.h"
#include "receiver/rx_text.h"
#include "transmitter/encoders.h"
#include "transmitter/file_send.h"
#include "transmitter/keying.h"

namespace kavel {
namespace {

// Room the transmitter keeps in TxQueue: more than any one character queues.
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

// The link's port: what the handler writes is what the modem receives.
class CorePort : public SerialPort {
 public:
  explicit CorePort(ModemCore* core) : core_(core) {}
  int Open(const std::string&, unsigned, std::string*) override { return 0; }
  int Read(uint8_t*, size_t, int, size_t* got) override {
    *got = 0;
    return 0;
  }
  int Write(uint8_t byte) override {
    core_->Control(byte);
    return 0;
  }
  void Close() override {}

 private:
  ModemCore* core_;
};

uint16_t QueuedSymbols() {
  return static_cast<uint16_t>((TxHead.load() - TxTail.load()) & (kTxQueueSize - 1));
}

}  // namespace

struct OfflineTerminal::Impl {
  CharSink received;
  std::unique_ptr<Framebuffer> screen = std::make_unique<Framebuffer>();
  NullSpeaker speaker;
  OfflineFiles files{&received};
  std::unique_ptr<CorePort> port;
};

OfflineTerminal::OfflineTerminal() : impl_(std::make_unique<Impl>()) {}

OfflineTerminal::~OfflineTerminal() {
  ResetModemLink();
  PlatformServices none;
  InstallPlatform(none);
}

bool OfflineTerminal::Start(const OfflineSettings& settings, const std::string& program_dir,
                            CharSink received, std::string* error) {
  if (!(settings.freq_hz >= kMinRxFreq && settings.freq_hz <= kMaxRxFreq)) {
    *error = "frequency must lie within 0 to 4000 Hz";
    return false;
  }
  ResetTerminalState();
  impl_->received = std::move(received);
  PlatformServices services;
  services.graphics = impl_->screen.get();
  services.text = impl_->screen.get();
  services.speaker = &impl_->speaker;
  services.files = &impl_->files;
  InstallPlatform(services);

  if (!LoadAlphabet(FindAlphabetFile(program_dir))) {
    *error = "Unable to load varicode alphabet file";
    return false;
  }
  core_ =
      std::make_unique<ModemCore>(nco::HzToWord(settings.freq_hz), 0.5f, settings.matched_length);
  impl_->port = std::make_unique<CorePort>(core_.get());
  ConfigureModemLink(impl_->port.get(), "");

  SetRxFreq(settings.freq_hz);
  SetTxFreq(settings.freq_hz);
  SetNet(true);
  SetAlphabet(settings.ascii ? amAscii : amVaricode);
  SetAfc(settings.afc);
  RxSquelchBypass = settings.no_squelch;
  try {
    SetLog(true);
  } catch (const FatalIoError& e) {
    *error = FatalIoReport(e.code);
    return false;
  }
  return true;
}

void OfflineTerminal::Step(std::span<const float> rx, std::span<float> tx) {
  uint8_t b = 0;
  if (core_->Process(rx, tx, std::span(&b, 1)) == 1) {
    ModemIsr(b);
    // One byte in, one sample out: the ring never fills.
    ProcessSample();
  }
}

void OfflineTerminal::Receive(std::span<const float> audio) {
  while (!audio.empty()) {
    const size_t n = std::min(audio.size(), ModemCore::kBlock);
    Step(audio.first(n), {});
    audio = audio.subspan(n);
  }
}

bool OfflineTerminal::RunPeriods(int periods, const AudioSink& out) {
  static const float kSilence[ModemCore::kSamplesPerSymbol] = {};
  float tx[ModemCore::kSamplesPerSymbol];
  for (int p = 0; p < periods; ++p) {
    for (size_t i = 0; i < ModemCore::kSamplesPerSymbol; i += ModemCore::kBlock) {
      Step(std::span(kSilence + i, ModemCore::kBlock), std::span(tx + i, ModemCore::kBlock));
    }
    if (!out(tx)) return false;
  }
  return true;
}

bool OfflineTerminal::Transmit(std::string_view text, const AudioSink& out, int lead, int tail) {
  if (!RunPeriods(lead, out)) return false;
  // A file's line ends go out as they stand, and nothing is echoed.
  FileSending = true;
  CrOnly = false;
  SetTx(true);
  for (char c : text) {
    // Whatever the modem has taken leaves room; SendSymbol alone would wait forever.
    while (QueuedSymbols() > kTxQueueSize - kQueueHeadroom) {
      if (!RunPeriods(1, out)) return false;
    }
    TransmitChar(static_cast<uint8_t>(c));
    // A Linux text file ends its lines with LF alone; the line-break count only
    // restarts at CR, so without this every short line would add to it and a
    // blank past 70 characters of several lines would become a stray line end.
    if (c == '\n') TxLineCount = 0;
  }
  SetTx(false);
  FileSending = false;
  CrOnly = true;
  while (QueuedSymbols() > 0 || core_->CarrierOn()) {
    if (!RunPeriods(1, out)) return false;
  }
  return RunPeriods(tail, out);
}

bool ParseFrequency(const char* text, double* hz) {
  char* end = nullptr;
  *hz = std::strtod(text, &end);
  return end != text && *end == '\0' && std::isfinite(*hz);
}

}  // namespace kavel
