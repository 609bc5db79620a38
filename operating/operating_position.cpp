// Operating position.
// Keys are pulled from the screen's keyboard only as the terminal asks for one, and
// at most until one is ready for it, so the terminal's one key a pass (and its
// reception between keys) is kept. A macro's steps go before the keys typed meanwhile:
// its text stays whole on the air. A macro's {RX} waits until the text before it has
// been read by the terminal, so the key that ends the over comes after the text.
#include "operating/operating_position.h"

#include <cstdio>

#include "operating/adif.h"
#include "operating/callsign.h"
#include "platform/framebuffer.h"
#include "platform/key_codes.h"
#include "platform/regular_file.h"
#include "station/command_line.h"

namespace kavel::operating {

namespace {

constexpr int kTextWindowWidth = 640;
constexpr int kTextWindowHeight = 400;  // 25 rows of 16 pixels
constexpr uint8_t kFirstFieldChar = 32;
constexpr uint8_t kLastFieldChar = 126;
constexpr const char* kNoCall = "NOCALL";
constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;

// The commands of the Alt letters.
struct AltCommand {
  char letter;
  std::optional<Field> field;  // the field it enters; none for the others
};
constexpr AltCommand kEntries[] = {
    {'C', Field::kCall}, {'N', Field::kName}, {'R', Field::kRstSent},
    {'S', Field::kRstReceived}, {'Q', Field::kQth},
};

std::string ReadWholeFile(FileSystem* files, const std::string& path, int* code) {
  std::unique_ptr<File> file;
  *code = files->Open(path, OpenMode::kRead, &file);
  std::string text;
  if (*code != 0) return text;
  uint8_t byte = 0;
  bool end = false;
  while (text.size() <= kMaxMacroFileBytes) {
    if ((*code = file->ReadByte(&byte, &end)) != 0 || end) break;
    text.push_back(static_cast<char>(byte));
  }
  file->Close();
  return text;
}

// Whether two pointer positions fall on the same character of the text window: a
// hand's tremble within it is still a click.
bool SameCell(const PointerEvent& a, const PointerEvent& b) {
  return a.x / kCellWidth == b.x / kCellWidth && a.y / kCellHeight == b.y / kCellHeight;
}

}  // namespace

OperatingPosition::OperatingPosition(FileSystem* files, UtcClock* utc, Places places,
                                     std::string program_version, Diagnostics* say)
    : files_(files),
      utc_(utc),
      places_(std::move(places)),
      version_(std::move(program_version)),
      say_(say),
      macros_(DefaultMacros()),
      transcript_(files, utc, places_.transcripts) {
  Redraw();
}

OperatingPosition::~OperatingPosition() { transcript_.Flush(); }

bool OperatingPosition::LoadMacros(std::string* error) {
  macros_ = DefaultMacros();
  if (places_.macros.empty()) return true;
  int code = 0;
  const std::string text = ReadWholeFile(files_, places_.macros, &code);
  bool ok = true;
  if (code == ENOENT) {
    // No file: the default set, as shown on the panel.
  } else if (code != 0) {
    *error = OpenFailureReason(places_.macros, code) + "; the default macros are used";
    ok = false;
  } else if (std::string why; !ParseMacros(text, &macros_, &why)) {
    *error = "macros file " + places_.macros + " " + why + "; the default macros are used";
    ok = false;
  }
  if (!ok) message_ = "Macros file refused: the default macros are used";
  Redraw();
  return ok;
}

void OperatingPosition::SetStation(std::optional<double> tx_level_db,
                                   std::function<SignalMeasures()> measures) {
  panel_.SetStationLine([tx_level_db, measures = std::move(measures)] {
    return StationLineFor(tx_level_db, measures ? std::optional(measures()) : std::nullopt);
  });
}

void OperatingPosition::Attach(Terminal* terminal) {
  if (terminal == nullptr) transcript_.Flush();
  terminal_ = terminal;
  if (terminal_ != nullptr) terminal_->AddListener(this);
  Redraw();
}

// --- keys -----------------------------------------------------------------------

bool OperatingPosition::KeyPressed() {
  Pull();
  return !out_.empty();
}

uint8_t OperatingPosition::ReadKey() {
  Pull();
  if (out_.empty()) return 0;
  const uint8_t code = out_.front();
  out_.pop_front();
  return code;
}

bool OperatingPosition::ReadPointer(PointerEvent* event) {
  if (!out_.empty()) return false;  // never between a 0 and its code
  TakePointer();
  if (!held_pointer_) return false;
  held_pointer_ = false;
  *event = pointer_;
  return true;
}

void OperatingPosition::TakePointer() {
  if (keys_ == nullptr) return;
  using Kind = PointerEvent::Kind;
  auto on_text = [](int x, int y) { return x < kTextWindowWidth && y < kTextWindowHeight; };
  // The panel under the screen, below the text window and its status rows.
  auto below = [](int x, int y) { return x < kTextWindowWidth && y >= kScreenHeight; };
  while (!held_pointer_ && keys_->ReadPointer(&pointer_)) {
    const PointerEvent& e = pointer_;
    switch (e.kind) {
      case Kind::kPress:
        press_at_ = e;
        press_moved_ = false;
        press_ = below(e.x, e.y) ? Press::kDropped : on_text(e.x, e.y) ? Press::kOnText : Press::kElsewhere;
        // The word as the operator saw it under the press: text arriving before the
        // release brings the live view back, and another word under the pointer.
        press_word_.clear();
        if (press_ == Press::kOnText && terminal_ != nullptr) {
          press_word_ = terminal_->rx_text().WordAt(e.x, e.y);
        }
        held_pointer_ = press_ != Press::kDropped;
        break;
      case Kind::kDrag:
        if (!SameCell(e, press_at_)) press_moved_ = true;
        held_pointer_ = press_ != Press::kDropped;
        break;
      case Kind::kRelease:
        if (!SameCell(e, press_at_)) press_moved_ = true;
        if (press_ == Press::kOnText && !press_moved_) {
          ClickOnText(press_word_, press_at_.shifted);
        }
        held_pointer_ = press_ != Press::kDropped;
        press_ = Press::kNone;
        break;
      case Kind::kWheel:
        held_pointer_ = !below(e.x, e.y);
        break;
    }
  }
}

void OperatingPosition::Pull() {
  if (keys_ == nullptr) return;
  TakePointer();
  while (out_.empty()) {
    if (!macro_.empty()) {
      NextMacroStep();
      continue;
    }
    if (held_pointer_ || !keys_->KeyPressed()) return;
    const uint8_t c = keys_->ReadKey();
    if (c == 0) {
      if (!keys_->KeyPressed()) return;  // a lone 0 is dropped
      const uint8_t code = keys_->ReadKey();
      if (!Command(code)) {
        out_.push_back(0);
        out_.push_back(code);
      }
    } else if (editing_) {
      EntryKey(c);
    } else {
      out_.push_back(c);
    }
    TakePointer();
  }
}

bool OperatingPosition::Command(uint8_t code) {
  if (code >= kKeyShiftF1 && code < kKeyShiftF1 + kMacroCount) {
    StartMacro(code - kKeyShiftF1);
    return true;
  }
  for (const AltCommand& entry : kEntries) {
    if (code == AltLetterCode(entry.letter)) {
      StartEntry(*entry.field);
      return true;
    }
  }
  if (code == AltLetterCode('W')) {
    Wipe();
    return true;
  }
  if (code == AltLetterCode('L')) {
    editing_.reset();
    LogQso();
    return true;
  }
  return false;
}

void OperatingPosition::StartEntry(Field field) {
  editing_ = field;
  typed_.clear();
  message_ = std::string("Type the ") + InfoOf(field).label + ", then Enter (Esc cancels)";
  Redraw();
}

void OperatingPosition::EntryKey(uint8_t c) {
  if (c == kKeyEnter) {
    qso_.Set(*editing_, typed_, utc_->UnixSeconds());
    editing_.reset();
    message_.clear();
  } else if (c == kKeyEscape) {
    editing_.reset();
    message_.clear();
  } else if (c == kKeyBackspace) {
    if (!typed_.empty()) typed_.pop_back();
  } else if (c >= kFirstFieldChar && c <= kLastFieldChar &&
             typed_.size() < InfoOf(*editing_).max_length) {
    // A call has no blanks; a name or a QTH may.
    if (!(c == ' ' && *editing_ == Field::kCall)) typed_.push_back(static_cast<char>(c));
  }
  Redraw();
}

void OperatingPosition::Wipe() {
  qso_.Wipe();
  editing_.reset();
  message_ = "QSO fields wiped";
  Redraw();
}

// --- clicks ---------------------------------------------------------------------

void OperatingPosition::ClickOnText(const std::string& word, bool shifted) {
  if (word.empty()) return;
  const Field field = shifted ? Field::kQth : LooksLikeCallsign(word) ? Field::kCall : Field::kName;
  qso_.Set(field, word, utc_->UnixSeconds());
  message_ = std::string(InfoOf(field).label) + " from the received text: " + qso_.Get(field);
  Redraw();
}

// --- macros ---------------------------------------------------------------------

MacroValues OperatingPosition::Values() const {
  MacroValues v;
  if (terminal_ != nullptr) {
    v.my_call = terminal_->settings().Callsign;
    v.my_qth = LocationInQth(terminal_->settings().Qth);
  }
  v.call = qso_.Get(Field::kCall);
  // An over reads better with "OM" than with a hole where the name goes.
  v.name = qso_.Get(Field::kName).empty() ? "OM" : qso_.Get(Field::kName);
  v.rst_sent = qso_.Get(Field::kRstSent);
  v.rst_received = qso_.Get(Field::kRstReceived);
  v.qth = qso_.Get(Field::kQth);
  const UtcTime now = UtcFromUnix(utc_->UnixSeconds());
  v.utc = ClockTime(now).substr(0, 5);
  v.date = IsoDate(now);
  char freq[48];
  if (const std::optional<double> rf = RfHz()) {
    std::snprintf(freq, sizeof freq, "%.3f MHz", *rf / 1e6);
  } else {
    std::snprintf(freq, sizeof freq, "%.0f Hz", terminal_ != nullptr ? terminal_->tuner().RxFreq() : 0.0);
  }
  v.freq = freq;
  return v;
}

void OperatingPosition::StartMacro(int index) {
  const Macro& macro = macros_[static_cast<size_t>(index)];
  if (terminal_ == nullptr) return;
  if (macro.text.empty()) {
    message_ = "Shift-F" + std::to_string(index + 1) + " has no macro";
  } else if (terminal_->keys().char_handler() == KeyCommands::CharHandlerKind::kFileNameKey) {
    message_ = "Finish the file name (Enter or Esc) before a macro";
  } else {
    editing_.reset();
    const Expansion expansion = Expand(macro, Values());
    macro_.assign(expansion.steps.begin(), expansion.steps.end());
    message_ = "Sending " + macro.name;
    // Logged as the macro starts, with the fields its text was made from.
    if (expansion.log) LogQso();
  }
  Redraw();
}

void OperatingPosition::NextMacroStep() {
  const MacroStep step = macro_.front();
  macro_.pop_front();
  switch (step.kind) {
    case MacroStep::Kind::kKey:
      out_.push_back(step.code);
      break;
    case MacroStep::Kind::kExtendedKey:
      out_.push_back(0);
      out_.push_back(step.code);
      break;
    case MacroStep::Kind::kReceive:
      // F5 switches the transmitter: only a keyed one goes back to receive.
      if (terminal_ != nullptr && terminal_->transmitter().TxOn()) {
        out_.push_back(0);
        out_.push_back(kKeyF5);
      }
      break;
  }
}

// --- the logbook ----------------------------------------------------------------

std::optional<double> OperatingPosition::RfHz() const {
  if (!dial_ || terminal_ == nullptr) return std::nullopt;
  const std::optional<double> dial = dial_();
  if (!dial) return std::nullopt;
  return *dial + terminal_->tuner().RxFreq();
}

bool OperatingPosition::LogQso() {
  const std::string call = qso_.Get(Field::kCall);
  if (call.empty()) {
    Say("No call: nothing logged (Alt-C enters the call)", false);
    return false;
  }
  if (places_.logbook.empty()) {
    Say("No logbook: neither XDG_DATA_HOME nor HOME is set", true);
    return false;
  }
  LogContext context;
  context.station_callsign = terminal_ != nullptr ? terminal_->settings().Callsign : "";
  context.rf_hz = RfHz();
  const int64_t now = utc_->UnixSeconds();
  std::string error;
  if (files_->AppendWhole(places_.logbook, AdifRecord(qso_, context), AdifHeader(version_, now),
                          &error) != 0) {
    Say("Not logged: " + error, true);
    return false;
  }
  transcript_.Note("logged " + call);
  qso_.Wipe();
  Say("Logged " + call, false);
  return true;
}

// --- what the terminal tells ----------------------------------------------------

void OperatingPosition::TextReceived(uint8_t c) { transcript_.Received(c); }

void OperatingPosition::TextSent(uint8_t c) { transcript_.Sent(c); }

void OperatingPosition::Retuned(double rx_hz, TuneCause cause) {
  // The receiver following a drifting station is not a retune worth a line.
  if (cause == TuneCause::kAfc) return;
  transcript_.Retuned(rx_hz, RfHz());
}

void OperatingPosition::Keyed(bool on) {
  if (!on || warned_nocall_ || terminal_ == nullptr || terminal_->settings().Callsign != kNoCall) return;
  warned_nocall_ = true;
  Say("Transmitting as NOCALL: give your callsign (kavel PORT CALLSIGN, or callsign in kavel.conf)",
      true);
}

// --- messages and the panel -----------------------------------------------------

void OperatingPosition::Say(const std::string& line, bool to_stderr) {
  message_ = line;
  if (to_stderr && say_ != nullptr) say_->Say(line);
  Redraw();
}

void OperatingPosition::Redraw() {
  PanelView view;
  view.qso = &qso_;
  view.editing = editing_;
  view.typed = typed_;
  if (qso_.began()) {
    const UtcTime t = UtcFromUnix(*qso_.began());
    view.began = IsoDate(t) + " " + ClockTime(t).substr(0, 5) + "Z";
  }
  for (int i = 0; i < kMacroCount; ++i) {
    view.macro_names[static_cast<size_t>(i)] = macros_[static_cast<size_t>(i)].name;
  }
  view.message = message_;
  if (terminal_ != nullptr && terminal_->settings().Callsign == kNoCall) {
    view.warning = "Callsign is NOCALL: give yours (kavel PORT CALLSIGN, or kavel.conf)";
  }
  panel_.Show(view);
}

}  // namespace kavel::operating
