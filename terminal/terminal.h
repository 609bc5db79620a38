// The terminal: one object that owns its parts (the alphabet, the station's
// settings, the tuning the link shares, the modem link, the receiver and
// transmitter, the panel, the scope, the received text and the key commands) and
// wires them together: the receiver's and transmitter's events become drawing,
// text and retuning here. A new Terminal is the start-up state; two can run in one
// process. RunTerminal is the program frame around one: start-up in order, the main
// loop, shutdown, and the one place where a fatal I/O error becomes a one-line
// report and the exit code.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "alphabet/alphabet.h"
#include "console/panel.h"
#include "console/rx_text.h"
#include "console/scope.h"
#include "link/modem_link.h"
#include "link/signal_report.h"
#include "link/tuning.h"
#include "platform/diagnostics.h"
#include "platform/platform.h"
#include "platform/serial_port.h"
#include "receiver/receiver.h"
#include "station/command_line.h"
#include "terminal/band.h"
#include "terminal/held_text.h"
#include "terminal/key_commands.h"
#include "terminal/tuner.h"
#include "transmitter/settings.h"
#include "transmitter/transmitter.h"
#include "transmitter/tx_timeout.h"

namespace kavel {

// Exit codes of the terminal. A fatal I/O error exits with its error number instead.
inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 64;
inline constexpr int kExitNoAlphabet = 66;
inline constexpr int kExitNoGraphics = 69;
inline constexpr int kExitNoModemLink = 74;

// What the terminal tells those above it (an operating position, a recorder) as it
// happens; they keep their own state from it and never reach into the terminal's.
class TerminalListener {
 public:
  virtual ~TerminalListener() = default;
  // A received character that passed the squelch, as the received text takes it.
  virtual void TextReceived(uint8_t c) = 0;
  // A character handed to the transmitter's encoder, as it was typed or read.
  virtual void TextSent(uint8_t c) = 0;
  // The receive frequency moved to rx_hz.
  virtual void Retuned(double rx_hz, TuneCause cause) = 0;
  // The transmitter has been keyed on or off.
  virtual void Keyed(bool on) = 0;
};

class Terminal : private ReceiverEvents,
                 private TransmitterEvents,
                 private TuningEvents,
                 private KeyVerbs,
                 private NameEntryEvents {
 public:
  // services: the machine as this terminal sees it (graphics, text window, keyboard,
  // speaker, clock, files, idle wait); none is owned and all must outlive it. stop
  // (may be nullptr) is a request to end from outside: a signal or the window.
  Terminal(const PlatformServices& services, const Settings& settings,
           const std::atomic<bool>* stop);
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Reads the alphabet file; false when it cannot be read.
  bool LoadAlphabet(const std::string& path);
  // The start-up screen and switch values: viewport, background, then the panel.
  void DrawStartUpPanel();
  // The main loop alone, until F10 or a stop request; also, when source_ended is given
  // and says so, once every received sample is taken and nothing is left to send.
  void RunMainLoop(const std::function<bool()>& source_ended = {});
  // No symbol queued, the transmitter off and no file being sent.
  bool NothingLeftToSend() const;
  // One pass of the main loop without its idle wait.
  void RunPass();
  // The longest over before the terminal ends it (kDefaultTxTimeout at first); zero
  // for none.
  void SetTxTimeout(std::chrono::seconds limit) { tx_timeout_.SetLimit(limit); }
  // Takes one sample from the link, if one waits, through the receiver; true when it did.
  bool ProcessSample();
  // Ends a transmission still on the air (as Esc does, then lets it go out), and
  // switches the transmitter and the tone off.
  void ShutDown();

  // Switches that more than one part follows; each redraws its label.
  void SetAlphabet(AlphabetKind mode);
  void SetNet(bool on);
  void SetAfc(bool on);
  // The received audio has ended (a recording played out): what is held for the signal
  // detector's judgement is shown, as nothing follows to judge it by, but for what
  // carrier detect opened on that the detector has not taken for a signal.
  void ReleaseHeldText();

  // The band view beside the screen (not owned; nullptr: none).
  void SetBand(Band* band) { band_ = band; }
  // Lines said from outside (the modem's thread) shown in the text window on each
  // pass (not owned; nullptr: none).
  void SetNotices(OperatorNotices* notices) { notices_ = notices; }
  // Adds one told of the terminal's events (not owned; it must outlive this terminal).
  void AddListener(TerminalListener* listener) { listeners_.push_back(listener); }
  // Tunes the receiver (and the transmitter with NET on) to a station's carrier and
  // opens carrier detect, as F2 does, so its text shows at once, mid-over: a click on
  // the band view, Up and Down, Enter on the station list. The received text shows
  // where the new station's text starts: a row of its own with the frequency.
  void TuneToStation(double hz);

  // Follows a signal detector on the audio side (not owned; nullptr: none, as with a
  // modem box): its signal opens carrier detect, mid-over too, and its signal gone
  // closes it; received characters wait about a second for it to confirm them; with
  // AFC on, a carrier it captures near RX is tuned to as a click tunes to a station.
  void SetSignalReport(const SignalReport* report) { report_ = report; }

  // Shows received characters while carrier detect is off (offline decoding).
  void SetSquelchBypass(bool on) { receiver_.SetSquelchBypass(on); }
  // Switches the log of received text (F8); a file that fails is a fatal I/O error.
  void SetLog(bool on) { rx_text_.SetLog(on); }

  void RequestQuit() override { QuitRequested = true; }
  bool quit_requested() const { return QuitRequested; }
  bool stop_requested() const { return stop_ != nullptr && stop_->load(std::memory_order_relaxed); }

  Alphabet& alphabet() { return alphabet_; }
  const Settings& settings() const { return settings_; }
  Tuning& tuning() { return tuning_; }
  ModemLink& link() { return link_; }
  Scope& scope() { return scope_; }
  Tuner& tuner() { return tuner_; }
  RxText& rx_text() { return rx_text_; }
  Receiver& receiver() { return receiver_; }
  Transmitter& transmitter() { return transmitter_; }
  KeyCommands& keys() { return keys_; }

 private:
  // ReceiverEvents.
  void DcdChanged(bool on) override;
  void RxChar(uint8_t c) override;
  void PhasePlotted(uint8_t d) override;
  void AfcStep(uint8_t d) override;
  // TransmitterEvents.
  void EchoChanged(const std::string& old_line, const std::string& new_line) override;
  void TxSwitching(bool on) override;
  void TxSwitched(bool on) override;
  void FileSendingChanged(bool on) override;
  bool ReceiveStep() override;
  void IdleWait(int ms) override;
  void CharTransmitted(uint8_t ch) override;
  // TuningEvents.
  void RxFreqChanged(double old_hz, double new_hz, TuneCause cause) override;
  void TxFreqChanged(double old_hz, double new_hz) override;
  void NetChanged(bool old_on, bool on) override;
  // TransmitterEvents, the automatic modes.
  void AutoCqChanged(bool on) override;
  void BeaconChanged(bool on) override;
  // KeyVerbs.
  void ToggleAlphabet() override;
  void ToggleDcd() override;
  void ToggleNet() override;
  void ToggleAfc() override;
  void ToggleTransmitter() override;
  void SendCwId() override;
  void ToggleSound() override;
  void ToggleLog() override;
  void Nudge(double hz) override;
  void TuneToNextStation(int direction) override;
  void StartAutoCq() override;
  void StartBeacon() override;
  void AbortTransmission() override;
  void TransmitTyped(uint8_t c) override;
  void StopFileSending() override;
  bool SendFile(const std::string& name) override;
  void PumpFile() override;
  void ScrollBack(int rows) override;
  void ReturnToLive() override;
  void CopySelection() override;
  void SetListFocus(bool on) override;
  void MoveListCursor(int lines) override;
  void TuneToListCursor() override;
  // NameEntryEvents.
  void NameEntryOpened(bool reopened, const std::string& old_name) override;
  void FileNameChanged(const std::string& old_name, const std::string& new_name) override;
  void NameEntryClosed(const std::string& last_name) override;

  // Shows a received character on the screen and in the log.
  void ShowRxChar(uint8_t c);
  // Takes what the signal detector has said since the last sample.
  void FollowSignalReport();
  // Closes carrier detect on a signal gone since tick `since`, dropping the characters
  // decoded after that.
  void CloseOnNoSignal(uint64_t since);

  // A pointer event: a click tunes on the band view and begins a selection, a drag
  // extends it, the wheel scrolls the text or the station list under it.
  void HandlePointer(const PointerEvent& event);
  // Nothing goes on the air unkeyed: keys the transmitter when it is off.
  void KeyIfOff();
  // Receives until the aborted transmission's last symbols have been taken and the
  // carrier has had time to ramp down, or about a second has passed.
  void LetTransmissionEnd();
  // Ends an over keyed for longer than the time-out, and says so on the mode line
  // and to the operator's diagnostics.
  void EndTimedOutOver();

  PlatformServices services_;
  const std::atomic<bool>* stop_;
  Band* band_ = nullptr;
  OperatorNotices* notices_ = nullptr;
  std::vector<TerminalListener*> listeners_;
  bool QuitRequested = false;  // set by F10
  Alphabet alphabet_;
  Settings settings_;
  Tuning tuning_;
  ModemLink link_;
  Panel panel_;
  Scope scope_;
  Tuner tuner_;
  RxText rx_text_;
  Receiver receiver_;
  Transmitter transmitter_;
  KeyCommands keys_;
  SystemSteadyClock machine_clock_;  // where the services name no steady clock
  TxTimeout tx_timeout_;
  bool timeout_shown_ = false;  // the mode line says the last over timed out
  // The signal detector's reports, and what of them has been followed.
  const SignalReport* report_ = nullptr;
  uint32_t seen_changes_ = 0;
  uint32_t seen_captures_ = 0;
  bool signal_present_ = false;
  uint64_t ticks_ = 0;          // phase samples received
  uint64_t dcd_opened_at_ = 0;  // ticks_ when carrier detect last opened
  bool dcd_by_hand_ = false;    // opened by F2, which only a signal ending closes
  HeldText held_;
  HeldText::Sink show_;
  // Which of the two a drag selects in: the received text or the station list.
  enum class Selecting { kNone, kText, kList } selecting_ = Selecting::kNone;
};

// The installed alphabet used when "alphabet.dat" is not in the current directory.
std::string FindAlphabetFile(FileSystem* files, const std::string& program_dir);

// Starts the modem once the alphabet is loaded, right before the link opens, and
// gives the device the link opens (empty: no modem line at all); false with a
// one-line reason.
using ModemStarter = std::function<bool(std::string* device, std::string* error)>;

// What a terminal run needs from the program around it.
struct TerminalWiring {
  PlatformServices platform;  // speaker, clock and files; the rest comes from the screen
  ScreenHost* screen = nullptr;
  SerialPort* port = nullptr;         // the modem's line
  ModemStarter start_modem;           // without one, the line is SerialDeviceFor(options)
  std::atomic<bool>* stop = nullptr;  // a signal or the window's close button
  Band* band = nullptr;                // the band view beside the screen, when there is one
  OperatorNotices* notices = nullptr;  // what the modem says, for the text window
  // Reads the keys in place of the screen's own keyboard (a filter around it); nullptr:
  // the screen's.
  Keyboard* keyboard = nullptr;
  // Told of the terminal once it is built, before the screen opens, and given nullptr
  // once it has shut down: for what listens to it.
  std::function<void(Terminal*)> attach;
  // A signal detector on the audio side, when the modem's audio is ours (not a box).
  const SignalReport* signal_report = nullptr;
  // Told the receive frequency the terminal ended on, after a normal shutdown.
  std::function<void(double rx_hz)> ended_on;
  // Whether the receive audio has given all it ever will (a recording played): the run
  // then ends as F10 ends it once nothing is left to send. Empty: the run never ends so.
  std::function<bool()> source_ended;
};

// Runs a terminal from start-up to shutdown; gives the exit code.
int RunTerminal(const Options& options, const std::string& program_dir,
                const TerminalWiring& wiring);

}  // namespace kavel
