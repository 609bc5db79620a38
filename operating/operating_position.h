// The operating position: the QSO being worked, the macros, the logbook and the
// transcript, above the terminal. It listens to the terminal's events (text received
// and sent, retunes, keying) and stands in front of its keyboard: the Alt letters
// and Shift-F1..Shift-F10 are its own, the characters typed into a field while one
// is entered too, and a macro's text goes to the terminal as keys, one a pass, so it
// keys the transmitter exactly as typing does. A click on the received text (a press
// released without the pointer moving to another character) fills the call (a word
// shaped as a callsign) or the name (any other word); with Shift or Ctrl held, the
// QTH. Every key and pointer event other than its own goes on to the terminal
// unchanged, so a press that is dragged selects there as it would without this.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "operating/macros.h"
#include "operating/operating_panel.h"
#include "operating/places.h"
#include "operating/qso.h"
#include "operating/transcript.h"
#include "platform/diagnostics.h"
#include "platform/platform.h"
#include "platform/utc_clock.h"
#include "terminal/terminal.h"

namespace kavel::operating {

class OperatingPosition : public TerminalListener, public Keyboard {
 public:
  // None is owned; all must outlive this. places says where the files are (an empty
  // one: that file is not kept). say takes the one-line messages also meant for the
  // program's standard error.
  OperatingPosition(FileSystem* files, UtcClock* utc, Places places, std::string program_version,
                    Diagnostics* say);
  ~OperatingPosition() override;

  // Reads the macros from places.macros; a missing file gives the default set, a bad
  // one the default set and false with one line in *error.
  bool LoadMacros(std::string* error);
  // The keyboard this one reads (the screen's); must be set before keys are read.
  void SetKeys(Keyboard* keys) { keys_ = keys; }
  // The rig's dial in Hz, when there is a rig.
  void SetDial(std::function<std::optional<double>()> dial) { dial_ = std::move(dial); }
  // The software modem's transmit level and its meter's figures, for the station line
  // (neither with a modem box, which sets its own level and gives no audio).
  void SetStation(std::optional<double> tx_level_db, std::function<SignalMeasures()> measures);
  // The terminal to listen to and send through; nullptr lets it go (at its end).
  void Attach(Terminal* terminal);
  BelowPanel* panel() { return &panel_; }

  // Keyboard.
  bool KeyPressed() override;
  uint8_t ReadKey() override;
  bool ReadPointer(PointerEvent* event) override;

  // TerminalListener.
  void TextReceived(uint8_t c) override;
  void TextSent(uint8_t c) override;
  void Retuned(double rx_hz, TuneCause cause) override;
  void Keyed(bool on) override;

  // Appends the QSO to the logbook and wipes it; false (saying why) without a call
  // or when the write fails.
  bool LogQso();

  const Qso& qso() const { return qso_; }
  const MacroSet& macros() const { return macros_; }
  const std::string& message() const { return message_; }
  const OperatingPanel& drawn_panel() const { return panel_; }

 private:
  // Moves keys on: a macro's next step, or one key from the screen's keyboard handled
  // or passed on, until the terminal has a key to read or none is left.
  void Pull();
  // Reads pointer events until one is held for the terminal: each is watched for a
  // click on the received text, and those on the panel under the screen are dropped.
  void TakePointer();
  bool Command(uint8_t code);  // an extended code of ours: true when taken
  void EntryKey(uint8_t c);
  void StartEntry(Field field);
  void StartMacro(int index);
  void NextMacroStep();
  // Fills the call, the name or (shifted) the QTH with a word clicked.
  void ClickOnText(const std::string& word, bool shifted);
  void Wipe();
  void Say(const std::string& line, bool to_stderr);
  void Redraw();
  std::optional<double> RfHz() const;
  MacroValues Values() const;

  FileSystem* files_;
  UtcClock* utc_;
  Places places_;
  std::string version_;
  Diagnostics* say_;
  Keyboard* keys_ = nullptr;
  Terminal* terminal_ = nullptr;
  std::function<std::optional<double>()> dial_;

  Qso qso_;
  MacroSet macros_;
  Transcript transcript_;
  OperatingPanel panel_;
  std::optional<Field> editing_;
  std::string typed_;
  std::string message_;
  bool warned_nocall_ = false;

  std::deque<uint8_t> out_;         // codes for the terminal to read
  std::deque<MacroStep> macro_;     // what the macro being sent has left to do
  bool held_pointer_ = false;       // an event for the terminal, read and kept
  PointerEvent pointer_;
  // Where the button went down, while it is down; dropped: on the panel under the
  // screen, whose drag and release are dropped too.
  enum class Press { kNone, kOnText, kElsewhere, kDropped } press_ = Press::kNone;
  PointerEvent press_at_;
  bool press_moved_ = false;        // dragged off the character it went down on
  std::string press_word_;          // the word under a press on the received text
};

}  // namespace kavel::operating
