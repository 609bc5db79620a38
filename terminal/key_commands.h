// Keyboard commands: one key a pass. Ordinary characters are transmitted (keying the
// transmitter first when it is off), or typed into the file name while one is
// entered (F9); Esc aborts a transmission; Ctrl-C copies the selection; F1..F10, the
// arrows, Alt-F1/F2, Shift-PgUp/PgDn, End and Alt-B are bound to verbs in one table;
// while the station list has the focus (Alt-B) its keys go to it first, and Esc
// gives the focus back; a pass without a key feeds the file pump. The keys
// only call verbs: what the verbs change is drawn by its owner's events, and the file
// name being typed (this object's own state) is raised through NameEntryEvents.
#pragma once

#include <cstdint>
#include <string>

#include "platform/key_codes.h"
#include "platform/platform.h"

namespace kavel {

inline constexpr size_t kMaxFileNameLength = 63;

// What the keys ask of the terminal, each a whole operator's action.
class KeyVerbs {
 public:
  virtual ~KeyVerbs() = default;
  virtual void ToggleAlphabet() = 0;
  virtual void ToggleDcd() = 0;
  virtual void ToggleNet() = 0;
  virtual void ToggleAfc() = 0;
  // The transmitter switched by hand: the automatic modes end first.
  virtual void ToggleTransmitter() = 0;
  virtual void SendCwId() = 0;
  virtual void ToggleSound() = 0;
  virtual void ToggleLog() = 0;
  virtual void RequestQuit() = 0;
  // Moves the receive frequency by hz.
  virtual void Nudge(double hz) = 0;
  // To the next station above (direction > 0) or below the receive frequency, if any.
  virtual void TuneToNextStation(int direction) = 0;
  virtual void StartAutoCq() = 0;
  virtual void StartBeacon() = 0;
  // Ends whatever is on the air at once, with the automatic modes and a file.
  virtual void AbortTransmission() = 0;
  // A typed character on the air, keying the transmitter first when it is off.
  virtual void TransmitTyped(uint8_t c) = 0;
  // Stops sending a file (F9 closes it before a new name is typed).
  virtual void StopFileSending() = 0;
  // Opens the named file and sends it, keying first; false when it does not open.
  virtual bool SendFile(const std::string& name) = 0;
  // One byte of the file being sent, if one is.
  virtual void PumpFile() = 0;
  // Scrolls the received text back by rows (< 0: forward towards the live view).
  virtual void ScrollBack(int rows) = 0;
  // The received text's live view again.
  virtual void ReturnToLive() = 0;
  // Puts the selection (received text or station lines) on the desktop's clipboard.
  virtual void CopySelection() = 0;
  // The station list takes the keyboard's Up, Down, PgUp, PgDn, Home, End and Enter,
  // or gives them back.
  virtual void SetListFocus(bool on) = 0;
  // Moves the station list's cursor line by lines (> 0 down the list).
  virtual void MoveListCursor(int lines) = 0;
  // Tunes to the station on the list's cursor line, as a click on it does.
  virtual void TuneToListCursor() = 0;
};

// The file-name entry as it changes, for whoever shows it.
class NameEntryEvents {
 public:
  virtual ~NameEntryEvents() = default;
  // The entry has opened empty; reopened (F9 while typing), it first drops old_name.
  virtual void NameEntryOpened(bool reopened, const std::string& old_name) = 0;
  // The name being typed goes from old_name to new_name (changed or not).
  virtual void FileNameChanged(const std::string& old_name, const std::string& new_name) = 0;
  // The entry has closed (Enter or Esc) on last_name.
  virtual void NameEntryClosed(const std::string& last_name) = 0;
};

class KeyCommands {
 public:
  // Where ordinary characters go: the transmitter, or the file name being typed.
  enum class CharHandlerKind { kTransmitChar, kFileNameKey };

  // Neither is owned; both must outlive this.
  KeyCommands(KeyVerbs* verbs, NameEntryEvents* events) : verbs_(verbs), events_(events) {}

  // Handles at most one key from keyboard, or pumps the file when none is waiting.
  void HandleKeyboard(Keyboard* keyboard);
  // One ordinary character, to whichever handler is current.
  void CharHandler(uint8_t c);
  // One character of the file-name entry (Enter, Escape, backspace, or a name character).
  void FileNameKey(uint8_t c);
  // The verb bound to an extended code; an unbound code is taken and does nothing.
  void RunCommand(uint8_t code);

  CharHandlerKind char_handler() const { return handler_; }
  // Whether the station list has the keyboard (Alt-B until Esc).
  bool list_focus() const { return list_focus_; }
  const std::string& SendFileName() const { return name_; }
  // For tests that start in the name entry, as F9 leaves it.
  void StartNameEntryForTest() { handler_ = CharHandlerKind::kFileNameKey; }

 private:
  struct Binding;
  static const Binding kBindings[];

  // F9: from any state to an empty name entry, closing a file being sent.
  void StartFileNameEntry();
  void EndNameEntry();

  // A key the station list takes while it has the focus; false for the others.
  bool ListKey(uint8_t code);
  void SetListFocus(bool on);

  KeyVerbs* verbs_;
  NameEntryEvents* events_;
  bool list_focus_ = false;
  CharHandlerKind handler_ = CharHandlerKind::kTransmitChar;
  std::string name_;  // the file name typed so far
};

}  // namespace kavel
