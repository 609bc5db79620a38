// Keyboard commands.
// One key a pass: an ordinary character goes to the current handler, an extended
// code is looked up in the table of bindings or is dropped, and a pass without a key
// belongs to the file pump. Commands act the same in name entry, so only ordinary
// characters ever reach FileNameKey. Commands that queue symbols may wait for room;
// reception goes on meanwhile.
#include "terminal/key_commands.h"

namespace kavel {

namespace {

constexpr double kTuningStep = 1.0;  // Hz per arrow press
constexpr double kPageStep = 10.0;   // Hz per PgUp or PgDn
constexpr int kScrollPage = 24;      // rows per Shift-PgUp: a window less the row kept in view
constexpr int kListPage = 10;        // station lines per PgUp, PgDn in the list
constexpr int kListEnds = 1 << 20;   // Home and End: past either end of any list
constexpr uint8_t kFirstNameChar = 33;
constexpr uint8_t kLastNameChar = 126;

}  // namespace

struct KeyCommands::Binding {
  uint8_t code;
  void (*verb)(KeyCommands&);
};

// Every extended key that does something, and what it does.
const KeyCommands::Binding KeyCommands::kBindings[] = {
    {kKeyF1, [](KeyCommands& k) { k.verbs_->ToggleAlphabet(); }},
    {kKeyF2, [](KeyCommands& k) { k.verbs_->ToggleDcd(); }},
    {kKeyF3, [](KeyCommands& k) { k.verbs_->ToggleNet(); }},
    {kKeyF4, [](KeyCommands& k) { k.verbs_->ToggleAfc(); }},
    {kKeyF5, [](KeyCommands& k) { k.verbs_->ToggleTransmitter(); }},
    {kKeyF6, [](KeyCommands& k) { k.verbs_->SendCwId(); }},
    {kKeyF7, [](KeyCommands& k) { k.verbs_->ToggleSound(); }},
    {kKeyF8, [](KeyCommands& k) { k.verbs_->ToggleLog(); }},
    {kKeyF9, [](KeyCommands& k) { k.StartFileNameEntry(); }},
    {kKeyF10, [](KeyCommands& k) { k.verbs_->RequestQuit(); }},
    {kKeyLeft, [](KeyCommands& k) { k.verbs_->Nudge(-kTuningStep); }},
    {kKeyRight, [](KeyCommands& k) { k.verbs_->Nudge(kTuningStep); }},
    {kKeyPgUp, [](KeyCommands& k) { k.verbs_->Nudge(kPageStep); }},
    {kKeyPgDn, [](KeyCommands& k) { k.verbs_->Nudge(-kPageStep); }},
    {kKeyUp, [](KeyCommands& k) { k.verbs_->TuneToNextStation(1); }},
    {kKeyDown, [](KeyCommands& k) { k.verbs_->TuneToNextStation(-1); }},
    {kKeyAltF1, [](KeyCommands& k) { k.verbs_->StartAutoCq(); }},
    {kKeyAltF2, [](KeyCommands& k) { k.verbs_->StartBeacon(); }},
    {kKeyShiftPgUp, [](KeyCommands& k) { k.verbs_->ScrollBack(kScrollPage); }},
    {kKeyShiftPgDn, [](KeyCommands& k) { k.verbs_->ScrollBack(-kScrollPage); }},
    {kKeyEnd, [](KeyCommands& k) { k.verbs_->ReturnToLive(); }},
    {kKeyAltB, [](KeyCommands& k) { k.SetListFocus(true); }},
};

void KeyCommands::SetListFocus(bool on) {
  list_focus_ = on;
  verbs_->SetListFocus(on);
}

bool KeyCommands::ListKey(uint8_t code) {
  switch (code) {
    case kKeyUp:
      verbs_->MoveListCursor(-1);
      return true;
    case kKeyDown:
      verbs_->MoveListCursor(1);
      return true;
    case kKeyPgUp:
      verbs_->MoveListCursor(-kListPage);
      return true;
    case kKeyPgDn:
      verbs_->MoveListCursor(kListPage);
      return true;
    case kKeyHome:
      verbs_->MoveListCursor(-kListEnds);
      return true;
    case kKeyEnd:
      verbs_->MoveListCursor(kListEnds);
      return true;
    default:
      return false;
  }
}

void KeyCommands::StartFileNameEntry() {
  verbs_->StopFileSending();
  const bool reopened = handler_ == CharHandlerKind::kFileNameKey;
  handler_ = CharHandlerKind::kFileNameKey;
  events_->NameEntryOpened(reopened, name_);
  name_.clear();
}

void KeyCommands::EndNameEntry() {
  handler_ = CharHandlerKind::kTransmitChar;
  events_->NameEntryClosed(name_);
}

void KeyCommands::FileNameKey(uint8_t c) {
  if (c == kKeyEnter) {
    EndNameEntry();
    // A file that does not open is dropped without a trace: the entry simply ends.
    if (!name_.empty()) verbs_->SendFile(name_);
    return;
  }
  if (c == kKeyEscape) {
    EndNameEntry();
    return;
  }
  const std::string old_name = name_;
  if (c >= kFirstNameChar && c <= kLastNameChar) {
    // Kept as typed: names on this file system have case, so upper-casing them would
    // make every file with a lower-case letter in its name or path unsendable.
    if (name_.size() < kMaxFileNameLength) name_.push_back(static_cast<char>(c));
  } else if (c == kKeyBackspace) {
    if (!name_.empty()) name_.pop_back();
  }
  events_->FileNameChanged(old_name, name_);
}

void KeyCommands::CharHandler(uint8_t c) {
  if (c == kKeyCtrlC) {
    verbs_->CopySelection();
  } else if (handler_ == CharHandlerKind::kFileNameKey) {
    FileNameKey(c);
  } else if (list_focus_ && c == kKeyEscape) {
    SetListFocus(false);  // Esc leaves the list; a second Esc aborts as ever
  } else if (list_focus_ && c == kKeyEnter) {
    verbs_->TuneToListCursor();
  } else if (c == kKeyEscape) {
    verbs_->AbortTransmission();
  } else {
    verbs_->TransmitTyped(c);
  }
}

void KeyCommands::RunCommand(uint8_t code) {
  if (list_focus_ && ListKey(code)) return;
  for (const Binding& binding : kBindings) {
    if (binding.code == code) {
      binding.verb(*this);
      return;
    }
  }
  // Every other extended key is taken and has no effect.
}

void KeyCommands::HandleKeyboard(Keyboard* keyboard) {
  if (!keyboard->KeyPressed()) {
    verbs_->PumpFile();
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
