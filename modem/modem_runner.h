// The modem runner: drives the modem core by its audio clock and carries its bytes
// over the link. Audio is taken from the backend a symbol period (32 ms) at a time,
// run through the core 16 samples at a time with the terminal's control bytes handed
// in between blocks, and the period's 16 phase sample bytes go out on the link in one
// write that ends four samples after the request. The terminal answers a request
// with byte 0 and sends one more byte for each of the next four samples it receives,
// so the whole answer comes back on that one write; the request leaves 8 ms after
// its audio time, leaving the terminal 22 of its 30 ms (and in real time a whole
// period before the runner needs the answer). One write a period is one wake-up a
// period for this thread and for the terminal's reader, where a write every few
// samples would wake both a hundred times a second or more. The core's transmit
// audio goes back to the backend, to the --tx-wav recording and to push-to-talk, which
// stays keyed until the backend has played the end of a transmission.
//
// Pacing: a soundcard paces by its own clock; the other backends by a timer at
// `speed` times real time. Faster than real time (or on a busy machine) the
// terminal can fall behind the packet timing, and the tail of one packet would
// then be read as the start of the next. So while a terminal is answering, the
// runner waits (briefly) for the whole answer to a request before the symbol
// period that needs it begins, and so before it sends the next request.
// Until a terminal answers at all, a recording or the simulated band is held at
// its start (the modem sends the phase of silence), so a terminal that connects
// late still finds the first station's preamble or the recording's first word;
// held audio resumes at the start of a symbol period of the modem's clock.
// It is held again only when the terminal has said nothing for a second, of audio
// and of real time: a late answer must not cut a gap into the audio.
//
// The runner is the driver: it owns the pacer (audio_pacer.h), the exchange with
// the terminal (terminal_exchange.h), the transmitter's keying (transmit_keying.h),
// the recording (transmit_recording.h), the receive outlets (receive_outlets.h) and
// the end of an over (over_end.h), and runs the core between them a span at a time.
// The audio and the line it is given are chosen by name in audio_choice.h.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "dsp/signal_meter.h"
#include "modem/audio_backend.h"
#include "modem/audio_pacer.h"
#include "modem/modem_core.h"
#include "modem/over_end.h"
#include "modem/ptt.h"
#include "modem/receive_outlets.h"
#include "modem/terminal_exchange.h"
#include "modem/transmit_keying.h"
#include "modem/transmit_recording.h"
#include "platform/diagnostics.h"
#include "platform/steady_clock.h"
#include "rig/rig_control.h"

namespace kavel {

struct RunnerConfig {
  double speed = 1.0;               // timer-paced backends: times real time; 0 = no pacing at all
  std::string tx_wav;               // record the transmit audio here, when set
  std::string ptt;                  // DEVICE:rts or DEVICE:dtr, when set
  float tx_amplitude = 0.5f;        // peak of the transmit carrier against full scale, (0, 1]
  int answer_wait_ms = 250;         // longest wait for a terminal's answer
  int gone_ms = 1000;               // a terminal silent this long (and a second of audio) has gone
  bool hold_until_answered = true;  // timer-paced audio waits for a terminal to answer
  int unread_fd = -1;               // a pty's own slave end: samples nobody read are dropped there
  bool monitor_optional = false;    // a monitor that cannot start is said once and left out
  RigChoice rig;                    // a rig through hamlib: keyed by CAT unless ptt is set
  SteadyClock* clock = nullptr;     // paces, times answers and silence; nullptr: the machine's
  Diagnostics* diagnostics = nullptr;  // what the modem says while it runs; nullptr: the default
};

class ModemRunner {
 public:
  // Audio samples a step at most: one symbol period, 32 ms. A step ends four blocks
  // after the block that sends a request, so the first step after Open is 5 blocks.
  static constexpr size_t kSpan = kAudioSamplesPerSymbol;

  // link_fd: the modem's end of the link, non-blocking; not owned.
  ModemRunner(std::unique_ptr<AudioBackend> audio, int link_fd, RunnerConfig config);
  ~ModemRunner();
  ModemRunner(const ModemRunner&) = delete;
  ModemRunner& operator=(const ModemRunner&) = delete;

  // Plays the received audio (band, recording, loopback) on a soundcard as well.
  // Call before Open or Start.
  void SetMonitor(std::unique_ptr<AudioBackend> monitor) {
    outlets_.SetMonitor(std::move(monitor));
  }
  // Hands every span of receive audio (not the silence while held) to tap, on the
  // runner's thread; set before Start.
  using ReceiveTap = ReceiveOutlets::Tap;
  void SetReceiveTap(ReceiveTap tap) { outlets_.SetTap(std::move(tap)); }
  // Meters the station at the receive frequency in the receive audio (not the
  // silence while held), on the runner's thread; call before Open or Start.
  // Measures() gives the figures as they stood at the end of the last second of
  // audio (none before that, or without a meter), from any thread.
  void EnableMeter() { meter_ = std::make_unique<SignalMeter>(); }
  SignalMeasures Measures() const;

  // Opens the recording, push-to-talk and the audio, then starts the thread.
  bool Start(std::string* error);
  // Ends the thread, releases push-to-talk, finishes the recording, closes the
  // audio. Safe more than once and when not started.
  void Stop();

  // Open, Step and Close without the thread, for tests and tools. Step returns the
  // audio samples it ran (0 when a soundcard delivered nothing in time).
  bool Open(std::string* error);
  size_t Step();
  void Close();

  // One line about audio trouble, lost link bytes or a failed recording, or empty.
  std::string Summary() const;
  // Whether the backend's source has given all it ever will (see AudioBackend);
  // safe from any thread while the runner exists.
  bool SourceEnded() const { return audio_ != nullptr && audio_->SourceEnded(); }

  const ModemCore& core() const { return core_; }
  const PushToTalk& ptt() const { return keying_.ptt(); }
  PushToTalk& ptt() { return keying_.ptt(); }
  AudioBackend* audio() { return audio_.get(); }
  // The rig while the runner is open with one, for its dial frequency; else nullptr.
  RigLink* rig() { return keying_.rig(); }

 private:
  // However the run ended, the over ends whole, on the card and in the recording.
  void FinishOver();

  std::unique_ptr<AudioBackend> audio_;
  std::unique_ptr<SignalMeter> meter_;
  size_t metered_ = 0;  // audio samples metered since the figures were last given out
  mutable std::mutex measures_mutex_;
  SignalMeasures measures_;  // under measures_mutex_
  RunnerConfig config_;
  SystemSteadyClock machine_clock_;
  SteadyClock* steady_;  // config_.clock or the machine's
  Diagnostics* said_;    // config_.diagnostics or the default
  ModemCore core_;
  TerminalExchange exchange_;
  TransmitKeying keying_;
  TransmitRecording recording_;
  ReceiveOutlets outlets_;
  OverEnd over_end_;
  AudioPacer pacer_;
  bool open_ = false;

  std::vector<float> rx_;
  std::vector<float> tx_;
  uint64_t clock_ = 0;     // audio samples run since Open
  bool was_held_ = true;   // the last span was held (or none has run)
  bool draining_ = false;  // the over ends after the terminal has gone
  long stalls_ = 0;        // spans the soundcard did not deliver in time

  std::thread thread_;
};

}  // namespace kavel
