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
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "dsp/signal_meter.h"
#include "modem/audio_backend.h"
#include "modem/modem_core.h"
#include "modem/ptt.h"
#include "modem/wav_file.h"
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
};

// Opens a serial device for the modem's end of a line, as the terminal opens its end
// (OpenRawLine: exclusive, raw 8N1 at kModemBaud, non-blocking). The descriptor, or -1
// with a reason.
int OpenModemSerial(const std::string& device, std::string* error);

// Makes the backend --modem names: sim, sound (capturing from capture_device and
// playing on playback_device, empty for the default) , loop or wav:FILE (not serial).
// nullptr with a reason for anything else or when the band's alphabet is missing.
std::unique_ptr<AudioBackend> MakeAudioBackend(const std::string& kind,
                                               const std::string& capture_device,
                                               const std::string& playback_device, uint32_t seed,
                                               std::string* error);

// The soundcard that plays what a sim, loop or wav modem receives, when a playback
// device is named ("default" for the system's own); nullptr when none is wanted.
std::unique_ptr<AudioBackend> MakeMonitor(const std::string& kind,
                                          const std::string& playback_device);

// The --audio-device name that turns the monitor off.
inline constexpr const char* kNoMonitor = "none";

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
  void SetMonitor(std::unique_ptr<AudioBackend> monitor) { monitor_ = std::move(monitor); }
  // Hands every span of receive audio (not the silence while held) to tap, on the
  // runner's thread; set before Start.
  using ReceiveTap = std::function<void(std::span<const float>)>;
  void SetReceiveTap(ReceiveTap tap) { receive_tap_ = std::move(tap); }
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
  const PushToTalk& ptt() const { return ptt_; }
  PushToTalk& ptt() { return ptt_; }
  AudioBackend* audio() { return audio_.get(); }
  // The rig while the runner is open with one, for its dial frequency; else nullptr.
  RigLink* rig() { return rig_.get(); }

 private:
  void Run();
  void FinishOver();
  void TakeControl();
  void Flush();
  void AwaitAnswer();
  bool TerminalGone() const;

  std::unique_ptr<AudioBackend> audio_;
  std::unique_ptr<AudioBackend> monitor_;
  ReceiveTap receive_tap_;
  std::unique_ptr<SignalMeter> meter_;
  size_t metered_ = 0;  // audio samples metered since the figures were last given out
  mutable std::mutex measures_mutex_;
  SignalMeasures measures_;  // under measures_mutex_
  int fd_;
  RunnerConfig config_;
  SystemSteadyClock machine_clock_;
  SteadyClock* steady_;  // config_.clock or the machine's
  ModemCore core_;
  PushToTalk ptt_{kPttTailSamples};
  std::unique_ptr<RigLink> rig_;
  std::unique_ptr<WavWriter> recording_;
  bool open_ = false;

  std::vector<float> rx_;
  std::vector<float> tx_;
  std::vector<uint8_t> out_;       // phase bytes not yet written
  uint64_t clock_ = 0;             // audio samples run since Open
  size_t unflushed_ = 0;           // bytes written since the far end's queue was last emptied
  bool was_held_ = true;           // the last span was held (or none has run)
  bool draining_ = false;          // the over ends after the terminal has gone
  size_t since_carrier_ = 0;       // audio samples run since the carrier was last on
  int since_request_ = -1;         // phase samples since the last request, -1: none
  int packet_bytes_ = 0;           // control bytes since the last request
  bool terminal_present_ = false;  // answering in time: worth waiting for
  long unanswered_ = -1;           // phase samples since the last control byte, -1: never
  SteadyClock::TimePoint last_heard_{};  // when the last control byte came

  long stalls_ = 0;   // spans the soundcard did not deliver in time
  long dropped_ = 0;  // phase bytes the link would not take
  long link_errors_ = 0;
  long late_answers_ = 0;    // symbol periods a terminal answered too late for
  bool maybe_late_ = false;  // an answer did not come: late if the terminal speaks again
  std::string recording_error_;

  std::thread thread_;
  std::mutex stop_mutex_;
  std::condition_variable stop_signal_;
  bool stop_ = false;
};

}  // namespace kavel
