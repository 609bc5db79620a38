// The terminal's wiring, start-up, main loop and shutdown.
#include "terminal/terminal.h"

#include <cstdio>
#include <memory>

#include "link/contract.h"
#include "link/frequency_text.h"
#include "platform/diagnostics.h"
#include "platform/fatal_io_error.h"

namespace kavel {

namespace {

// Longest sleep of an idle pass. Samples and keys end a sleep at once; this bound is
// only for what nothing announces: a key script's pause ending, the second at which
// automatic CQ starts, a band view's next line. 20 passes a second at the most when
// idle, which is what keeps an idle terminal near no CPU.
constexpr int kIdleWaitMs = 50;
// Ending a transmission at shutdown: after the last symbol has been taken, it plays
// in the next period and the ramp to silence in the one after; the modem's samples
// of those reach us a little later still. Four periods, at most about a second.
constexpr int kSamplesToRampDown = 4 * kPhaseSamplesPerSymbol;
constexpr int kEndWaitMs = 2;
constexpr int kLongestEndWaits = 500;
// How long a received character waits for the signal detector: a second of phase
// samples, more than the detector takes to see a carrier gone.
constexpr uint64_t kHeldSamples = 500;
// Rows of received text, or station lines, a notch of the mouse wheel moves.
constexpr int kWheelRows = 3;

bool FileExists(FileSystem* files, const std::string& path) {
  std::unique_ptr<File> file;
  if (files->Open(path, OpenMode::kRead, &file) != 0) return false;
  file->Close();
  return true;
}

}  // namespace

Terminal::Terminal(const PlatformServices& services, const Settings& settings,
                   const std::atomic<bool>* stop)
    : services_(services),
      stop_(stop),
      settings_(settings),
      link_(&tuning_, services.steady_clock, services.diagnostics),
      panel_(services.graphics),
      scope_(services.graphics),
      tuner_(&tuning_, services.speaker, this),
      rx_text_(services.text, services.files, &panel_, services.graphics, services.diagnostics),
      receiver_(&alphabet_, this),
      transmitter_(&alphabet_, &settings_, &link_.rings(), &tuning_, services.clock, stop, this),
      keys_(this, this),
      tx_timeout_(services.steady_clock != nullptr ? services.steady_clock : &machine_clock_,
                  kDefaultTxTimeout),
      held_(kHeldSamples),
      show_([this](uint8_t c) { ShowRxChar(c); }) {}

bool Terminal::LoadAlphabet(const std::string& path) {
  return kavel::LoadAlphabet(services_.files, path, &alphabet_);
}

void Terminal::DrawStartUpPanel() {
  Graphics* g = services_.graphics;
  g->SetViewport(0, kPanelTop, 639, kPanelBottom, false);
  g->SetBkColor(kColourBackground);
  transmitter_.EchoTxChar(' ');
  scope_.InitScope();
  tuner_.TuneTo(1000.0, TuneCause::kSet);
  tuner_.SetTxFreq(1000.0);
  SetAlphabet(amVaricode);
  transmitter_.SetFileSending(false);
  rx_text_.SetLog(false);
  SetAfc(false);
  SetNet(true);
  // Carrier detect starts off; its label is drawn as switching it off draws it.
  panel_.ShowDcd(true, receiver_.DcdOn());
  panel_.DrawFixedLabels();
}

void Terminal::SetAlphabet(AlphabetKind mode) {
  const AlphabetKind old_mode = receiver_.AlphabetMode();
  receiver_.SetAlphabet(mode);
  transmitter_.SetAlphabet(mode);
  panel_.ShowAlphabet(old_mode, mode);
}

void Terminal::SetNet(bool on) { tuner_.SetNet(on); }

void Terminal::SetAfc(bool on) {
  const bool old_on = receiver_.AfcOn();
  receiver_.SetAfc(on);
  panel_.ShowAfc(old_on, on);
}

bool Terminal::ProcessSample() {
  uint8_t x = 0;
  if (!link_.rings().TakeRxSample(&x)) return false;
  ++ticks_;
  if (report_ != nullptr) FollowSignalReport();
  receiver_.ProcessSample(x);
  if (report_ != nullptr) held_.Release(ticks_, show_);
  return true;
}

void Terminal::FollowSignalReport() {
  const uint32_t changes = report_->Changes.load(std::memory_order_acquire);
  if (changes != seen_changes_) {
    seen_changes_ = changes;
    signal_present_ = report_->Present.load(std::memory_order_relaxed);
    if (signal_present_) {
      receiver_.SetDcd(true);
    } else {
      // The detector counts from its reading of the first symbol the signal did not
      // send; the terminal decides the last one it did send up to a symbol after that
      // reading, so what is dropped starts a symbol later.
      const uint64_t gone =
          uint64_t{report_->GoneSymbols.load(std::memory_order_relaxed)} * kPhaseSamplesPerSymbol;
      CloseOnNoSignal(ticks_ > gone ? ticks_ - gone + kPhaseSamplesPerSymbol : 0);
    }
  }
  // Opened by the receiver's own rule (or a click) on something the detector has not
  // taken for a signal within a hold: noise, and what it decoded goes unshown.
  if (!signal_present_ && receiver_.DcdOn() && !dcd_by_hand_ &&
      ticks_ - dcd_opened_at_ >= kHeldSamples) {
    CloseOnNoSignal(dcd_opened_at_);
  }
  const uint32_t captures = report_->Captures.load(std::memory_order_acquire);
  if (captures != seen_captures_) {
    seen_captures_ = captures;
    // As AFC itself: only with AFC on, and not on our own carrier.
    if (receiver_.AfcOn() && !transmitter_.TxOn()) {
      const double hz = report_->CentreMilliHz.load(std::memory_order_relaxed) / 1000.0;
      tuner_.TuneTo(hz, TuneCause::kCapture);
      // The steady symbols read off frequency before it are no postamble.
      receiver_.RestartCarrierRuns();
    }
  }
}

void Terminal::ReleaseHeldText() {
  // Except what carrier detect opened on by the receiver's own rule and the detector
  // has not taken for a signal: the hold would have dropped it (a strong station just
  // outside the channel reads to that rule as reversals now and then).
  if (report_ != nullptr && !signal_present_ && receiver_.DcdOn() && !dcd_by_hand_) {
    held_.DropSince(dcd_opened_at_, show_);
  } else {
    held_.ReleaseAll(show_);
  }
}

void Terminal::CloseOnNoSignal(uint64_t since) {
  held_.DropSince(since, show_);
  receiver_.SetDcd(false);
}

void Terminal::DcdChanged(bool on) {
  panel_.ShowDcd(!on, on);
  if (on) {
    dcd_opened_at_ = ticks_;
    dcd_by_hand_ = false;
  } else {
    // Closed by a postamble or by hand: what is held came from the signal.
    held_.ReleaseAll(show_);
  }
}

void Terminal::RxChar(uint8_t c) {
  if (report_ == nullptr || receiver_.state().RxSquelchBypass) {
    ShowRxChar(c);
  } else {
    held_.Hold(c, ticks_, show_);
  }
}

void Terminal::ShowRxChar(uint8_t c) {
  rx_text_.ShowRxChar(c, transmitter_.CrOnly());
  for (TerminalListener* listener : listeners_) listener->TextReceived(c);
}

void Terminal::CharTransmitted(uint8_t ch) {
  for (TerminalListener* listener : listeners_) listener->TextSent(ch);
}

void Terminal::PhasePlotted(uint8_t d) { scope_.PlotPhase(d); }

void Terminal::AfcStep(uint8_t d) {
  // The receiver follows the station only while it is heard, not our own carrier.
  if (!transmitter_.TxOn()) tuner_.FollowAfc(d);
}

void Terminal::RxFreqChanged(double old_hz, double new_hz, TuneCause cause) {
  panel_.ShowRxFreq(FrequencyText(old_hz), FrequencyText(new_hz));
  for (TerminalListener* listener : listeners_) listener->Retuned(new_hz, cause);
}

void Terminal::TxFreqChanged(double old_hz, double new_hz) {
  panel_.ShowTxFreq(FrequencyText(old_hz), FrequencyText(new_hz));
}

void Terminal::NetChanged(bool old_on, bool on) { panel_.ShowNet(old_on, on); }

void Terminal::EchoChanged(const std::string& old_line, const std::string& new_line) {
  panel_.ShowEcho(old_line, new_line);
}

void Terminal::TxSwitching(bool on) { panel_.EraseTxLabel(!on); }

void Terminal::TxSwitched(bool on) {
  panel_.DrawTxLabel(on);
  if (on && timeout_shown_) {
    panel_.DrawModeWord(kModeTxTimeout, kColourBackground);
    timeout_shown_ = false;
  }
  for (TerminalListener* listener : listeners_) listener->Keyed(on);
}

void Terminal::EndTimedOutOver() {
  transmitter_.AbortTransmission();
  panel_.DrawModeWord(kModeTxTimeout, kColourMode);
  timeout_shown_ = true;
  Diagnostics& said =
      services_.diagnostics != nullptr ? *services_.diagnostics : DefaultDiagnostics();
  const long seconds = static_cast<long>(tx_timeout_.limit().count());
  const std::string lasted = seconds % 60 == 0 ? std::to_string(seconds / 60) + " minutes"
                                               : std::to_string(seconds) + " seconds";
  said.Say("the transmitter was keyed for " + lasted + ": the over is ended (transmit time-out)");
}

void Terminal::FileSendingChanged(bool on) { panel_.ShowFileSending(on); }

bool Terminal::ReceiveStep() { return ProcessSample(); }

void Terminal::IdleWait(int ms) {
  services_.idle->Present();
  services_.idle->Wait(ms);
}

void Terminal::AutoCqChanged(bool on) {
  panel_.DrawModeWord(kModeAutoCq, on ? kColourMode : kColourBackground);
}

void Terminal::BeaconChanged(bool on) {
  panel_.DrawModeWord(kModeBeacon, on ? kColourMode : kColourBackground);
}

void Terminal::ToggleAlphabet() {
  SetAlphabet(receiver_.AlphabetMode() == amAscii ? amVaricode : amAscii);
}

void Terminal::ToggleDcd() {
  receiver_.SetDcd(!receiver_.DcdOn());
  dcd_by_hand_ = receiver_.DcdOn();
}

void Terminal::ToggleNet() { SetNet(!tuner_.NetOn()); }

void Terminal::ToggleAfc() { SetAfc(!receiver_.AfcOn()); }

// F5: a transmitter switched by hand ends the automatic modes first.
void Terminal::ToggleTransmitter() {
  transmitter_.EndAutomaticModes();
  transmitter_.SetTx(!transmitter_.TxOn());
}

void Terminal::SendCwId() { transmitter_.SendCwId(); }

void Terminal::ToggleSound() { tuner_.SetSound(!tuner_.SoundOn()); }

void Terminal::ToggleLog() { rx_text_.SetLog(!rx_text_.LogOn()); }

void Terminal::Nudge(double hz) { tuner_.Nudge(hz); }

// Without a band view the keys do nothing: only it knows the stations.
void Terminal::TuneToNextStation(int direction) {
  if (band_ == nullptr) return;
  if (const std::optional<double> hz = band_->NextStation(tuner_.RxFreq(), direction)) {
    TuneToStation(*hz);
  }
}

void Terminal::StartAutoCq() { transmitter_.StartAutoCq(); }

void Terminal::StartBeacon() { transmitter_.StartBeacon(); }

void Terminal::AbortTransmission() { transmitter_.AbortTransmission(); }

// Nothing goes on the air unkeyed: a character typed, or a file started, while the
// transmitter is off keys it first, as CQ and the beacon do, so the preamble leads
// and the F5 label tells the truth.
void Terminal::KeyIfOff() {
  if (!transmitter_.TxOn()) transmitter_.SetTx(true);
}

void Terminal::TransmitTyped(uint8_t c) {
  KeyIfOff();
  transmitter_.TransmitChar(c);
}

void Terminal::StopFileSending() {
  if (transmitter_.FileSending()) transmitter_.CloseSendFile();
  transmitter_.SetFileSending(false);
}

bool Terminal::SendFile(const std::string& name) {
  std::unique_ptr<File> file;
  if (services_.files->Open(name, OpenMode::kRead, &file) != 0 || !file) return false;
  KeyIfOff();
  transmitter_.StartFile(std::move(file));
  return true;
}

void Terminal::PumpFile() { transmitter_.PumpFile(); }

void Terminal::NameEntryOpened(bool reopened, const std::string& old_name) {
  panel_.DrawModeWord(kModeFile, kColourMode);
  if (reopened) panel_.DrawFileName(old_name, kColourBackground);
}

void Terminal::FileNameChanged(const std::string& old_name, const std::string& new_name) {
  panel_.DrawFileName(old_name, kColourBackground);
  panel_.DrawFileName(new_name, kColourText);
}

void Terminal::NameEntryClosed(const std::string& last_name) {
  panel_.DrawFileName(last_name, kColourBackground);
  panel_.DrawModeWord(kModeFile, kColourBackground);
}

void Terminal::TuneToStation(double hz) {
  tuner_.TuneTo(hz, TuneCause::kStation);
  receiver_.SetDcd(true);
  // The detector starts again on the new station and has a hold to confirm it.
  signal_present_ = false;
  dcd_opened_at_ = ticks_;
  std::string freq = FrequencyText(tuner_.RxFreq());
  freq.erase(0, freq.find_first_not_of(' '));
  rx_text_.ShowNote("[" + freq + " Hz]");
}

void Terminal::ScrollBack(int rows) { rx_text_.ScrollBack(rows); }

void Terminal::ReturnToLive() { rx_text_.ReturnToLive(); }

void Terminal::CopySelection() {
  if (services_.clipboard == nullptr) return;
  std::string text;
  if (selecting_ == Selecting::kText) text = rx_text_.SelectedText();
  if (selecting_ == Selecting::kList && band_ != nullptr) text = band_->SelectedText();
  if (!text.empty()) services_.clipboard->SetText(text);
}

void Terminal::SetListFocus(bool on) {
  if (band_ != nullptr) band_->SetListFocus(on);
}

void Terminal::MoveListCursor(int lines) {
  if (band_ != nullptr) band_->MoveListCursor(lines);
}

void Terminal::TuneToListCursor() {
  if (band_ == nullptr) return;
  if (const std::optional<double> hz = band_->ListCursorStation()) TuneToStation(*hz);
}

void Terminal::HandlePointer(const PointerEvent& event) {
  const bool over_text = RxText::InWindow(event.x, event.y);
  switch (event.kind) {
    case PointerEvent::Kind::kWheel:
      if (over_text) {
        rx_text_.ScrollBack(event.rows * kWheelRows);
      } else if (band_ != nullptr) {
        band_->ScrollAt(event.x, event.y, event.rows * kWheelRows);
      }
      break;
    case PointerEvent::Kind::kPress:
      // One selection at a time: a press anywhere drops the last.
      rx_text_.ClearSelection();
      if (band_ != nullptr) band_->ClearSelection();
      selecting_ = Selecting::kNone;
      if (over_text) {
        rx_text_.SelectFrom(event.x, event.y);
        selecting_ = Selecting::kText;
      } else if (band_ != nullptr) {
        if (band_->SelectFrom(event.x, event.y)) selecting_ = Selecting::kList;
        if (const std::optional<double> hz = band_->TuneAt(event.x, event.y)) TuneToStation(*hz);
      }
      break;
    case PointerEvent::Kind::kDrag:
      if (selecting_ == Selecting::kText) rx_text_.SelectTo(event.x, event.y);
      if (selecting_ == Selecting::kList && band_ != nullptr) band_->SelectTo(event.x, event.y);
      break;
    case PointerEvent::Kind::kRelease:
      break;
  }
}

void Terminal::RunPass() {
  if (notices_ != nullptr) {
    for (const std::string& line : notices_->Take()) rx_text_.ShowNotice(line);
  }
  ProcessSample();
  keys_.HandleKeyboard(services_.keyboard);
  if (tx_timeout_.Expired(transmitter_.TxOn())) EndTimedOutOver();
  PointerEvent pointer;
  if (services_.keyboard->ReadPointer(&pointer)) HandlePointer(pointer);
  if (band_ != nullptr) band_->ShowTuning(tuner_.RxFreq(), tuner_.TxFreq(), transmitter_.OnAir());
  transmitter_.CheckAutoCq();
  transmitter_.CheckBeacon();
  services_.idle->Present();
}

void Terminal::RunMainLoop(const std::function<bool()>& source_ended) {
  while (!QuitRequested && !stop_requested()) {
    RunPass();
    const bool rx_pending = link_.rings().RxPending();
    // A recording that has played, taken in whole, with nothing left to go out: a
    // headless run on it is done.
    if (!rx_pending && source_ended && NothingLeftToSend() && source_ended()) {
      RequestQuit();
      break;
    }
    if (!rx_pending && !transmitter_.FileSending() && !services_.keyboard->KeyPressed()) {
      services_.idle->Wait(kIdleWaitMs);
    }
  }
}

bool Terminal::NothingLeftToSend() const {
  return link_.rings().QueuedSymbols() == 0 && !transmitter_.TxOn() && !transmitter_.FileSending();
}

void Terminal::ShutDown() {
  // Text still held when the operator quits is shown if the detector still hears the
  // signal it came from: the decisions after it would have confirmed it.
  if (report_ != nullptr && signal_present_) held_.ReleaseAll(show_);
  // Quitting on the air aborts the transmission and gives its last symbols and the
  // modem's ramp time to go out, so the carrier ends softly, not cut with the line.
  if (transmitter_.OnAir()) {
    transmitter_.AbortTransmission();
    LetTransmissionEnd();
  }
  tuning_.TxOn = false;
  services_.speaker->NoSound();
}

void Terminal::LetTransmissionEnd() {
  const Rings& rings = link_.rings();
  int samples_after = 0;
  for (int waits = 0; waits < kLongestEndWaits; ++waits) {
    while (ProcessSample()) {
      if (rings.QueuedSymbols() == 0) ++samples_after;
    }
    if (samples_after >= kSamplesToRampDown) return;
    services_.idle->Wait(kEndWaitMs);
  }
}

std::string FindAlphabetFile(FileSystem* files, const std::string& program_dir) {
  for (const std::string& candidate : AlphabetPlaces(program_dir)) {
    if (FileExists(files, candidate)) return candidate;
  }
  return kAlphabetFileName;
}

int RunTerminal(const Options& options, const std::string& program_dir,
                const TerminalWiring& wiring) {
  ScreenHost* host = wiring.screen;
  PlatformServices services = wiring.platform;
  Diagnostics& said =
      services.diagnostics != nullptr ? *services.diagnostics : DefaultDiagnostics();
  services.graphics = host->graphics();
  services.text = host->text();
  services.keyboard = wiring.keyboard != nullptr ? wiring.keyboard : host->keyboard();
  services.idle = host->idle();
  if (services.clipboard == nullptr) services.clipboard = host->clipboard();
  Terminal terminal(services, MakeSettings(options.callsign, options.qth), wiring.stop);
  terminal.SetTxTimeout(std::chrono::minutes(options.tx_timeout_minutes));
  terminal.SetBand(wiring.band);
  terminal.SetNotices(wiring.notices);
  // Whatever listens is let go on every way out, as the terminal ends with this frame.
  struct Detach {
    const std::function<void(Terminal*)>& attach;
    ~Detach() {
      if (attach) attach(nullptr);
    }
  } detach{wiring.attach};
  if (wiring.attach) wiring.attach(&terminal);
  terminal.SetSignalReport(wiring.signal_report);
  // A stop during start-up ends it as it ends the main loop, before the screen opens:
  // each step can take a while (a modem's audio, a line), and the request must not
  // wait for a window that nobody wants any more.
  auto stop_requested = [&] { return terminal.stop_requested(); };

  if (!terminal.LoadAlphabet(FindAlphabetFile(services.files, program_dir))) {
    std::fputs("Unable to load varicode alphabet file\n", stdout);
    std::fflush(stdout);
    return kExitNoAlphabet;
  }
  if (stop_requested()) return kExitOk;

  std::string error;
  std::string device = SerialDeviceFor(options);
  if (wiring.start_modem && !wiring.start_modem(&device, &error)) {
    said.Say(error);
    return kExitNoModemLink;
  }
  if (stop_requested()) return kExitOk;
  ModemLink& link = terminal.link();
  link.Configure(device.empty() ? nullptr : wiring.port, device);
  if (!link.Open(kModemBaud, services.idle, &error)) {
    said.Say(error);
    return kExitNoModemLink;
  }
  if (stop_requested()) {
    link.Close();
    return kExitOk;
  }
  if (!host->OpenGraphics(&error)) {
    link.Close();
    said.Say("cannot open the screen: " + error);
    return kExitNoGraphics;
  }
  try {
    terminal.DrawStartUpPanel();
    // The frequency saved last time, once the start-up panel stands as it always does.
    if (options.rx_frequency) terminal.tuner().TuneTo(*options.rx_frequency, TuneCause::kSet);
    terminal.RunMainLoop(wiring.source_ended);
    terminal.ShutDown();
    host->CloseGraphics();
    link.Close();
    terminal.rx_text().CloseLogAtShutdown();
    if (wiring.ended_on) wiring.ended_on(terminal.tuner().RxFreq());
  } catch (const FatalIoError& failure) {
    link.Close();
    host->CloseGraphics();
    services.speaker->NoSound();
    if (!failure.reason.empty()) said.Say(failure.reason);
    std::printf("%s\n", FatalIoReport(failure.code).c_str());
    std::fflush(stdout);
    return failure.code;
  }
  return kExitOk;
}

}  // namespace kavel
