// The transmitter: the one way into the symbol queue (SendSymbol), keying with the
// 37-symbol preamble and postamble (SetTx), the typed-text path with its echo and
// line-end rules, the varicode and ASCII encoders, Morse identification, automatic
// CQ and beacon, and the file pump. It reports what the panel shows through
// TransmitterEvents, and asks its owner to keep receiving while it waits for room
// in the queue, so reception never stops however much is queued. Every change of its
// state the operator is shown (keying, the echo line, file sending, automatic CQ and
// beacon) is raised there, whoever made it. A new Transmitter is the start-up state.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "alphabet/alphabet.h"
#include "link/rings.h"
#include "link/tuning.h"
#include "platform/platform.h"
#include "transmitter/settings.h"

namespace kavel {

inline constexpr int kPreambleLength = 37;
// Steady symbols an aborted transmission still ends with, so the far end's carrier
// detect sees the end of the over before the modem ramps the carrier down.
inline constexpr int kAbortPostambleLength = 4;
inline constexpr int kTxLineLength = 40;

// Entry ch - 32 for ch in 32..95: elements from the top bit down (0 dit, 1 dah),
// then a single end bit; 0 means no code.
extern const std::array<uint8_t, 64> MorseTable;

class TransmitterEvents {
 public:
  virtual ~TransmitterEvents() = default;
  // The echo line changes from old_line to new_line (both exactly 40 characters).
  virtual void EchoChanged(const std::string& old_line, const std::string& new_line) = 0;
  // SetTx starts switching to on (before its preamble or postamble is queued) ...
  virtual void TxSwitching(bool on) = 0;
  // ... and has queued it.
  virtual void TxSwitched(bool on) = 0;
  // File sending has been switched (on every call, changed or not).
  virtual void FileSendingChanged(bool on) = 0;
  // Automatic CQ has switched on or off (reported only on a change) ...
  virtual void AutoCqChanged(bool on) = 0;
  // ... and so has the beacon.
  virtual void BeaconChanged(bool on) = 0;
  // The queue is full: take one step of reception; true when a sample was taken.
  virtual bool ReceiveStep() = 0;
  // Neither room nor a sample: show the screen and sleep at most ms milliseconds.
  virtual void IdleWait(int ms) = 0;
  // A character is on its way to the encoder (typed, from a file, CQ or beacon), as
  // it came in, before the line-end rules: what a record of the sent text keeps.
  virtual void CharTransmitted(uint8_t ch) { (void)ch; }
};

// Everything the transmitter remembers between calls, under its established names.
struct TransmitterState {
  std::string TxLine = std::string(kTxLineLength, ' ');  // the echo line
  uint8_t TxLineCount = 0;  // printable characters since the last line end
  bool FileSending = false;
  bool CrOnly = true;  // always the opposite of FileSending
  bool AutoCqOn = false;
  bool BeaconOn = false;
  bool BeaconArmed = false;
  // The minute of the day in which CheckAutoCq last started a CQ, or -1.
  int LastAutoCqMinute = -1;
  AlphabetKind AlphabetMode = amAscii;
};

class Transmitter {
 public:
  // None is owned; all must outlive the transmitter. stop ends every wait for room:
  // once set, SendSymbol queues nothing more, so a modem that no longer asks cannot
  // keep the program from shutting down.
  Transmitter(const Alphabet* alphabet, const Settings* settings, Rings* rings, Tuning* tuning,
              Clock* clock, const std::atomic<bool>* stop, TransmitterEvents* events)
      : alphabet_(alphabet),
        settings_(settings),
        rings_(rings),
        tuning_(tuning),
        clock_(clock),
        stop_(stop),
        events_(events) {}

  // Queues one symbol, receiving while it waits for room.
  void SendSymbol(uint8_t sym);
  // Keys the transmitter on or off; nothing happens when on equals TxOn.
  void SetTx(bool on);
  bool TxOn() const { return tuning_->TxOn.load(std::memory_order_relaxed); }
  // Ends whatever is on the air at once (Esc): drops every queued symbol, ends a
  // file being sent and automatic CQ and beacon, and keys off with a short
  // postamble; the modem's ramp then takes the carrier down without a click.
  void AbortTransmission();
  // Whether the carrier may be on: keyed, or symbols still queued (a Morse ID is
  // sent unkeyed).
  bool OnAir() const { return TxOn() || rings_->QueuedSymbols() > 0; }

  // Every character to be sent comes in here: echo, line-end rules, encoder.
  void TransmitChar(uint8_t ch);
  void SendCodedChar(uint8_t ch);
  void SendAsciiChar(uint8_t ch);
  void SendVaricodeChar(uint8_t ch);
  void EchoTxChar(uint8_t ch);
  void SetAlphabet(AlphabetKind mode) { state_.AlphabetMode = mode; }

  void SendMorseChar(uint8_t ch);
  // Sends "  de" and the whole callsign, upper-cased.
  void SendCwId();

  void SendCq();
  void SendBeacon();
  // At second 0 of an even minute, start a CQ or beacon when that mode is on.
  void CheckAutoCq();
  void CheckBeacon();
  // Each switches its mode and reports a change.
  void SetAutoCq(bool on);
  void SetBeacon(bool on);
  // Automatic CQ replaces the beacon, and one CQ goes out at once.
  void StartAutoCq();
  // The beacon replaces automatic CQ, and one beacon goes out at once.
  void StartBeacon();
  // Automatic CQ and the beacon off: what switching the transmitter by hand does first.
  void EndAutomaticModes();

  // Sets FileSending and CrOnly and reports it.
  void SetFileSending(bool on);
  // Starts sending an open file (closing one still open).
  void StartFile(std::unique_ptr<File> file);
  // Hands one byte of the file being sent to TransmitChar, or ends the file.
  void PumpFile();
  // Closes the file being sent (F9); a failure is a fatal I/O error.
  void CloseSendFile();

  bool FileSending() const { return state_.FileSending; }
  bool CrOnly() const { return state_.CrOnly; }
  bool AutoCqOn() const { return state_.AutoCqOn; }
  bool BeaconOn() const { return state_.BeaconOn; }
  const std::string& TxLine() const { return state_.TxLine; }
  const Settings& settings() const { return *settings_; }

  const TransmitterState& state() const { return state_; }
  // For tests that start from a particular state.
  TransmitterState& state_for_test() { return state_; }

 private:
  bool Stopping() const { return stop_ != nullptr && stop_->load(std::memory_order_relaxed); }
  void SendText(const std::string& text);
  void Repeat(uint8_t sym, int count);
  bool ReadTime(TimeOfDay* now) const { return clock_ != nullptr && clock_->ReadClock(now); }

  const Alphabet* alphabet_;
  const Settings* settings_;
  Rings* rings_;
  Tuning* tuning_;
  Clock* clock_;
  const std::atomic<bool>* stop_;
  TransmitterEvents* events_;
  TransmitterState state_;
  std::unique_ptr<File> SendFile;  // open exactly while a file is being sent
  bool file_after_cr_ = false;  // the file's last byte sent was a CR
};

}  // namespace kavel
