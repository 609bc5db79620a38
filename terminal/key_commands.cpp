// Keyboard commands.
// One key a pass: an ordinary character goes to the current handler, an extended
// code is a command or is dropped, and a pass without a key belongs to the file
// pump. Commands act the same in name entry, so only ordinary characters ever reach
// FileNameKey. Commands that queue symbols may wait for room; reception goes on
// meanwhile.
// Nothing goes on the air unkeyed: a character typed, or a file started, while the
// transmitter is off keys it first, as CQ and the beacon do, so the preamble leads
// and the F5 label tells the truth; F5 ends the transmission as before.
#include "terminal/key_commands.h"

#include <memory>

#include "console/panel.h"
#include "terminal/terminal.h"

namespace kavel {

namespace {

constexpr double kTuningStep = 1.0;  // Hz per arrow press
constexpr double kPageStep = 10.0;   // Hz per PgUp or PgDn
constexpr uint8_t kFirstNameChar = 33;
constexpr uint8_t kLastNameChar = 126;

}  // namespace

// F5: a transmitter switched by hand ends the automatic modes first.
void KeyCommands::ToggleTransmitter() {
  EndAutomaticModes();
  Transmitter& tx = terminal_->transmitter();
  tx.SetTx(!tx.TxOn());
}

// AUTO CQ and BEACON off, their words erased from the mode line.
void KeyCommands::EndAutomaticModes() {
  Transmitter& tx = terminal_->transmitter();
  Panel& panel = terminal_->panel();
  if (tx.AutoCqOn()) {
    panel.DrawModeWord(kModeAutoCq, kColourBackground);
    tx.SetAutoCq(false);
  }
  if (tx.BeaconOn()) {
    panel.DrawModeWord(kModeBeacon, kColourBackground);
    tx.SetBeacon(false);
  }
}

void KeyCommands::KeyIfOff() {
  Transmitter& tx = terminal_->transmitter();
  if (!tx.TxOn()) tx.SetTx(true);
}

// Esc: the transmission ends at once, whatever sends it; the automatic modes end
// with it, as F5 ends them.
void KeyCommands::AbortTransmission() {
  EndAutomaticModes();
  terminal_->transmitter().AbortTransmission();
}

void KeyCommands::TransmitTyped(uint8_t c) {
  KeyIfOff();
  terminal_->transmitter().TransmitChar(c);
}

// F9: from any state to an empty name entry, closing a file being sent.
void KeyCommands::StartFileNameEntry() {
  Transmitter& tx = terminal_->transmitter();
  Panel& panel = terminal_->panel();
  if (tx.FileSending()) tx.CloseSendFile();
  tx.SetFileSending(false);
  const bool entry_in_progress = handler_ == CharHandlerKind::kFileNameKey;
  handler_ = CharHandlerKind::kFileNameKey;
  panel.DrawModeWord(kModeFile, kColourMode);
  if (entry_in_progress) panel.DrawFileName(name_, kColourBackground);
  name_.clear();
}

void KeyCommands::EndNameEntry() {
  handler_ = CharHandlerKind::kTransmitChar;
  terminal_->panel().DrawModeWord(kModeFile, kColourBackground);
}

// Alt-F1: automatic CQ replaces the beacon, and one CQ goes out at once.
void KeyCommands::StartAutoCq() {
  Transmitter& tx = terminal_->transmitter();
  Panel& panel = terminal_->panel();
  tx.SetAutoCq(true);
  panel.DrawModeWord(kModeBeacon, kColourBackground);
  panel.DrawModeWord(kModeAutoCq, kColourMode);
  tx.SetBeacon(false);
  tx.SendCq();
}

// Alt-F2: the beacon replaces automatic CQ, and one beacon goes out at once.
void KeyCommands::StartBeacon() {
  Transmitter& tx = terminal_->transmitter();
  Panel& panel = terminal_->panel();
  tx.SetBeacon(true);
  panel.DrawModeWord(kModeAutoCq, kColourBackground);
  panel.DrawModeWord(kModeBeacon, kColourMode);
  tx.SetAutoCq(false);
  tx.SendBeacon();
}

void KeyCommands::FileNameKey(uint8_t c) {
  Panel& panel = terminal_->panel();
  panel.DrawFileName(name_, kColourBackground);
  if (c == kKeyEnter) {
    EndNameEntry();
    if (name_.empty()) return;
    std::unique_ptr<File> file;
    // A file that does not open is dropped without a trace: the entry simply ends.
    if (terminal_->files()->Open(name_, OpenMode::kRead, &file) != 0 || !file) return;
    KeyIfOff();
    terminal_->transmitter().StartFile(std::move(file));
    return;
  }
  if (c >= kFirstNameChar && c <= kLastNameChar) {
    // Kept as typed: names on this file system have case, so upper-casing them would
    // make every file with a lower-case letter in its name or path unsendable.
    if (name_.size() < kMaxFileNameLength) name_.push_back(static_cast<char>(c));
  } else if (c == kKeyBackspace) {
    if (!name_.empty()) name_.pop_back();
  } else if (c == kKeyEscape) {
    EndNameEntry();
    return;
  }
  panel.DrawFileName(name_, kColourText);
}

void KeyCommands::CharHandler(uint8_t c) {
  if (handler_ == CharHandlerKind::kFileNameKey) {
    FileNameKey(c);
  } else if (c == kKeyEscape) {
    AbortTransmission();
  } else {
    TransmitTyped(c);
  }
}

void KeyCommands::RunCommand(uint8_t code) {
  Terminal& t = *terminal_;
  switch (code) {
    case kKeyF1:
      t.SetAlphabet(t.receiver().AlphabetMode() == amAscii ? amVaricode : amAscii);
      break;
    case kKeyF2:
      t.receiver().SetDcd(!t.receiver().DcdOn());
      break;
    case kKeyF3:
      t.SetNet(!t.tuner().NetOn());
      break;
    case kKeyF4:
      t.SetAfc(!t.receiver().AfcOn());
      break;
    case kKeyF5:
      ToggleTransmitter();
      break;
    case kKeyF6:
      t.transmitter().SendCwId();
      break;
    case kKeyF7:
      t.tuner().SetSound(!t.tuner().SoundOn());
      break;
    case kKeyF8:
      t.rx_text().SetLog(!t.rx_text().LogOn());
      break;
    case kKeyF9:
      StartFileNameEntry();
      break;
    case kKeyF10:
      t.RequestQuit();
      break;
    case kKeyLeft:
      t.tuner().Nudge(-kTuningStep);
      break;
    case kKeyRight:
      t.tuner().Nudge(kTuningStep);
      break;
    case kKeyPgUp:
      t.tuner().Nudge(kPageStep);
      break;
    case kKeyPgDn:
      t.tuner().Nudge(-kPageStep);
      break;
    case kKeyUp:
    case kKeyDown:
      // The next station the band view knows of; without a band view the keys do nothing.
      if (t.band() != nullptr) {
        const int direction = code == kKeyUp ? 1 : -1;
        if (const auto hz = t.band()->NextStation(t.tuner().RxFreq(), direction)) {
          t.TuneToStation(*hz);
        }
      }
      break;
    case kKeyAltF1:
      StartAutoCq();
      break;
    case kKeyAltF2:
      StartBeacon();
      break;
    default:
      break;  // every other extended key is taken and has no effect
  }
}

void KeyCommands::HandleKeyboard(Keyboard* keyboard) {
  if (!keyboard->KeyPressed()) {
    terminal_->transmitter().PumpFile();
    return;
  }
  const uint8_t c = keyboard->ReadKey();
  if (c != 0) {
    CharHandler(c);
    return;
  }
  // The extended code follows its 0 at once; a lone 0 is dropped rather than read
  // past the end of what the keyboard holds.
  if (!keyboard->KeyPressed()) return;
  RunCommand(keyboard->ReadKey());
}

}  // namespace kavel
