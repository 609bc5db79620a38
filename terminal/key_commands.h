// Keyboard commands: one key a pass. Ordinary characters are transmitted (keying the
// transmitter first when it is off), or typed into the file name while one is
// entered (F9); Esc aborts a transmission; F1..F10, the arrows and Alt-F1/F2 are
// commands on the terminal's parts; a pass without a key feeds the file pump.
#pragma once

#include <cstdint>
#include <string>

#include "platform/key_codes.h"
#include "platform/platform.h"

namespace kavel {

class Terminal;

inline constexpr size_t kMaxFileNameLength = 63;

class KeyCommands {
 public:
  // Where ordinary characters go: the transmitter, or the file name being typed.
  enum class CharHandlerKind { kTransmitChar, kFileNameKey };

  // terminal is not owned; it owns this.
  explicit KeyCommands(Terminal* terminal) : terminal_(terminal) {}

  // Handles at most one key from keyboard, or pumps the file when none is waiting.
  void HandleKeyboard(Keyboard* keyboard);
  // One ordinary character, to whichever handler is current.
  void CharHandler(uint8_t c);
  // One character of the file-name entry (Enter, Escape, backspace, or a name character).
  void FileNameKey(uint8_t c);
  void RunCommand(uint8_t code);

  CharHandlerKind char_handler() const { return handler_; }
  const std::string& SendFileName() const { return name_; }
  // For tests that start in the name entry, as F9 leaves it.
  void StartNameEntryForTest() { handler_ = CharHandlerKind::kFileNameKey; }

 private:
  void ToggleTransmitter();
  void EndAutomaticModes();
  // Nothing goes on the air unkeyed: keys the transmitter when it is off.
  void KeyIfOff();
  void AbortTransmission();
  void TransmitTyped(uint8_t c);
  void StartFileNameEntry();
  void EndNameEntry();
  void StartAutoCq();
  void StartBeacon();

  Terminal* terminal_;
  CharHandlerKind handler_ = CharHandlerKind::kTransmitChar;
  std::string name_;  // the file name typed so far
};

}  // namespace kavel
