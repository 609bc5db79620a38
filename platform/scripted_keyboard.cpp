// Scripted keyboard.
#include "platform/scripted_keyboard.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <span>
#include <cstring>
#include <utility>

#include "platform/key_codes.h"
#include "platform/quote.h"
#include "platform/regular_file.h"

namespace kavel {

namespace {

// Plays a script of plain text and {names} as queued key codes, pauses and pointer events. Loading
// parses the whole script once as a check, so a fault is told before any key is played, then goes
// back to the start and parses again piece by piece as the queue runs empty. The key and pointer
// calls both look at the front of that one queue, once due pauses are past, so events leave in
// script order and one kind holds back the other until it is taken.
struct NamedKey {
  const char* name;
  // Zero marks a two-code key: the 0 itself is queued first, then second.
  uint8_t first;
  uint8_t second;  // 0 when the key is a single code
};

constexpr NamedKey kNamedKeys[] = {
    {"F1", 0, kKeyF1},
    {"F2", 0, kKeyF2},
    {"F3", 0, kKeyF3},
    {"F4", 0, kKeyF4},
    {"F5", 0, kKeyF5},
    {"F6", 0, kKeyF6},
    {"F7", 0, kKeyF7},
    {"F8", 0, kKeyF8},
    {"F9", 0, kKeyF9},
    {"F10", 0, kKeyF10},
    {"Alt-F1", 0, kKeyAltF1},
    {"Alt-F2", 0, kKeyAltF2},
    {"Left", 0, kKeyLeft},
    {"Right", 0, kKeyRight},
    {"Up", 0, kKeyUp},
    {"Down", 0, kKeyDown},
    {"Enter", kKeyEnter, 0},
    {"Esc", kKeyEscape, 0},
    {"Backspace", kKeyBackspace, 0},
    {"PgUp", 0, kKeyPgUp},
    {"PgDn", 0, kKeyPgDn},
    {"Shift-PgUp", 0, kKeyShiftPgUp},
    {"Shift-PgDn", 0, kKeyShiftPgDn},
    {"Home", 0, kKeyHome},
    {"End", 0, kKeyEnd},
    {"Ctrl-C", kKeyCtrlC, 0},
};

// A script file is held in memory one chunk at a time, however long it is.
constexpr size_t kChunkBytes = 64 * 1024;
// No key name or pause is this long; a { without a } this soon is a mistake, found
// without reading the rest of the script into a name.
constexpr size_t kMaxNameBytes = 64;
// Text goes to the code page in runs of at most this many bytes (whole UTF-8 sequences).
constexpr size_t kMaxTextRun = 1024;
constexpr size_t kMaxUtf8Sequence = 4;

// The steady clock does not jump when the wall clock is set, so a pause keeps its length.
double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The pause of {wait S}: S is digits with an optional point and more digits, nothing
// else (no sign, blank, exponent, hex, inf or nan). False when it is not.
bool ParsePause(std::string_view number, double* seconds) {
  size_t i = 0;
  while (i < number.size() && IsDigit(number[i])) ++i;
  // At least one digit must stand before the point and, below, after it: 0.5 passes, .5 and 2. do
  // not.
  if (i == 0) return false;
  if (i < number.size() && number[i] == '.') {
    const size_t fraction = ++i;
    while (i < number.size() && IsDigit(number[i])) ++i;
    if (i == fraction) return false;
  }
  if (i != number.size()) return false;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), *seconds);
  return ec == std::errc() && end == number.data() + number.size() && std::isfinite(*seconds);
}

// The numbers of {click X Y}, {drag X1 Y1 X2 Y2} and {wheel X Y N}: whole numbers of
// at most four digits, one blank apart; the last may have a '-' when signed_last.
bool ParseNumbers(std::string_view where, std::span<int*> out, bool signed_last = false) {
  // For "300 200 -2" with three outputs and signed_last, the rounds store 300, 200 and -2; a '-'
  // before either of the first two is refused as no digit.
  for (size_t k = 0; k < out.size(); ++k) {
    const bool minus = signed_last && k + 1 == out.size() && !where.empty() && where[0] == '-';
    if (minus) where.remove_prefix(1);
    size_t i = 0;
    while (i < where.size() && IsDigit(where[i])) ++i;
    // Four digits always fit an int, so the conversion below cannot overflow and its result needs
    // no check.
    if (i == 0 || i > 4) return false;
    std::from_chars(where.data(), where.data() + i, *out[k]);
    if (minus) *out[k] = -*out[k];
    where.remove_prefix(i);
    if (k + 1 < out.size()) {
      if (where.empty() || where[0] != ' ') return false;
      where.remove_prefix(1);
    }
  }
  return where.empty();
}

bool ParseClick(std::string_view where, int* x, int* y) {
  int* out[] = {x, y};
  return ParseNumbers(where, out);
}

bool IsUtf8Continuation(int c) { return c >= 0x80 && c <= 0xBF; }

}  // namespace

ScriptedKeyboard::ScriptedKeyboard(std::function<double()> now)
    : now_(now ? std::move(now) : SteadySeconds) {}

ScriptedKeyboard::~ScriptedKeyboard() { Reset(); }

// Back to nothing loaded. source_done_ is set so that Fill does not try to read, and waiting_ is
// cleared so that a half-spent pause does not carry over into the next script.
void ScriptedKeyboard::Reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  chunk_.clear();
  chunk_.shrink_to_fit();
  pending_.clear();
  source_done_ = true;
  waiting_ = false;
  play_error_.clear();
}

// The text becomes the one and only chunk; with fd_ negative, Fill takes its end as the end of the
// script.
bool ScriptedKeyboard::Load(const std::string& script, std::string* error) {
  Reset();
  chunk_.assign(script.begin(), script.end());
  return Start(error);
}

bool ScriptedKeyboard::LoadFile(const std::string& path, std::string* error) {
  Reset();
  int fd = -1;
  if (const int code = OpenRegularFile(path, O_RDONLY, &fd); code != 0) {
    *error = "cannot read key script: " + OpenFailureReason(path, code);
    return false;
  }
  // From here fd_ owns the descriptor, so the Reset in Start closes it on a fault; otherwise it
  // stays open, because playing reads the file again.
  fd_ = fd;
  if (!Start(error)) {
    *error = "key script " + QuoteForMessage(path) + ": " + *error;
    return false;
  }
  return true;
}

bool ScriptedKeyboard::Start(std::string* error) {
  Rewind();
  while (ParseOne(/*check_only=*/true, error)) pending_.clear();
  // ParseOne also returns false at the plain end of the script; only a text in *error tells a
  // fault from that.
  if (!error->empty()) {
    Reset();
    return false;
  }
  Rewind();
  // The first item is queued now, since the key and pointer calls take an empty queue to mean that
  // the script is over.
  Refill();
  return true;
}

void ScriptedKeyboard::Rewind() {
  pending_.clear();
  read_error_.clear();
  chunk_at_ = 0;
  offset_ = 0;
  source_done_ = false;
  // A file's chunk is dropped and read again from the start; an in-memory script has no other
  // copy, so its chunk stays and only the position goes back.
  if (fd_ >= 0) {
    chunk_.clear();
    if (::lseek(fd_, 0, SEEK_SET) != 0) {
      read_error_ = std::string("cannot go back to its start: ") + std::strerror(errno);
      source_done_ = true;
    }
  }
}

// True when an unread byte stands at chunk_at_. Once the source is done it stays false until a
// Rewind.
bool ScriptedKeyboard::Fill() {
  if (chunk_at_ < chunk_.size()) return true;
  if (source_done_) return false;
  if (fd_ < 0) {
    source_done_ = true;
    return false;
  }
  chunk_.resize(kChunkBytes);
  ssize_t n;
  do {
    n = ::read(fd_, chunk_.data(), chunk_.size());
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    if (n < 0) read_error_ = std::string("cannot read it: ") + std::strerror(errno);
    chunk_.clear();
    chunk_at_ = 0;
    source_done_ = true;
    return false;
  }
  chunk_.resize(static_cast<size_t>(n));
  chunk_at_ = 0;
  return true;
}

int ScriptedKeyboard::Peek() {
  if (!Fill()) return -1;
  // The cast keeps bytes from 0x80 up positive, so that none looks like the -1 of the end.
  return static_cast<unsigned char>(chunk_[chunk_at_]);
}

int ScriptedKeyboard::Next() {
  const int c = Peek();
  if (c >= 0) {
    ++chunk_at_;
    ++offset_;
  }
  return c;
}

// Takes one element off the script: a line end, a run of text or a {name}. True may leave the
// queue empty, as for text in the check pass; false means the end, or a fault when *error is set.
bool ScriptedKeyboard::ParseOne(bool check_only, std::string* error) {
  error->clear();
  auto key = [&](uint8_t code) { pending_.push_back(Item{false, 0, code}); };
  const int c = Next();
  if (c < 0) {
    *error = read_error_;
    return false;
  }
  if (c == '\r' || c == '\n') {
    // CR LF counts as one line end and gives a single Enter.
    if (c == '\r' && Peek() == '\n') Next();
    key(kKeyEnter);
    return true;
  }
  if (c != '{') {
    // A run of ordinary text, up to the next brace or line end, cut at a whole
    // UTF-8 sequence when it grows long.
    std::string run;
    if (!check_only) run.push_back(static_cast<char>(c));
    size_t run_size = 1;
    for (int n = Peek(); n >= 0 && n != '{' && n != '\r' && n != '\n'; n = Peek()) {
      // From 1024 bytes on, the run ends before the first byte that starts a new character. A
      // sequence begun at byte 1024 needs at most three more, so it stays whole; stray
      // continuation bytes are cut at 1028.
      if (run_size >= kMaxTextRun &&
          (!IsUtf8Continuation(n) || run_size >= kMaxTextRun + kMaxUtf8Sequence)) {
        break;
      }
      ++run_size;
      Next();
      if (!check_only) run.push_back(static_cast<char>(n));
    }
    // Text cannot be at fault, so the check pass neither collects nor converts it.
    if (check_only) return true;
    std::vector<uint8_t> codes;
    if (text_codes_) {
      text_codes_(run, &codes);
    } else {
      codes.assign(run.begin(), run.end());
    }
    for (uint8_t code : codes) key(code);
    return true;
  }
  // The brace is already counted, so this is its position from 1, in bytes: 3 for the brace in
  // "ab{F1}".
  const size_t brace_at = offset_;
  if (Peek() == '{') {
    Next();
    key('{');
    return true;
  }
  std::string name;
  for (int n = Next();; n = Next()) {
    if (n < 0) {
      *error = read_error_.empty() ? "unterminated { at character " + std::to_string(brace_at)
                                   : read_error_;
      return false;
    }
    if (n == '}') break;
    // Tested after the closing brace, so a name of exactly 64 bytes still passes.
    if (name.size() == kMaxNameBytes) {
      *error = "no } within " + std::to_string(kMaxNameBytes) +
               " characters of the { at character " + std::to_string(brace_at);
      return false;
    }
    name.push_back(static_cast<char>(n));
  }
  if (name.rfind("wait ", 0) == 0) {
    double seconds = 0;
    if (!ParsePause(std::string_view(name).substr(5), &seconds)) {
      *error = "bad pause " + QuoteForMessage("{" + name + "}") + " at character " +
               std::to_string(brace_at) + " (a number of seconds such as 2 or 0.5)";
      return false;
    }
    // Only the length is stored; the time starts to run when PastPauses finds the pause at the
    // front.
    pending_.push_back(Item{true, seconds, 0});
    return true;
  }
  const bool shift_click = name.rfind("shift-click ", 0) == 0;
  if (shift_click || name.rfind("click ", 0) == 0) {
    // A click is the button pressed and released where it went down.
    Item click;
    click.is_click = true;
    click.shifted = shift_click;
    if (!ParseClick(std::string_view(name).substr(shift_click ? 12 : 6), &click.x, &click.y)) {
      *error = "bad click " + QuoteForMessage("{" + name + "}") + " at character " +
               std::to_string(brace_at) + " (two pixel numbers such as {click 700 120})";
      return false;
    }
    pending_.push_back(click);
    // The release is a second item at the same point, and it never carries the shift.
    click.kind = PointerEvent::Kind::kRelease;
    click.shifted = false;
    pending_.push_back(click);
    return true;
  }
  if (name.rfind("drag ", 0) == 0 || name.rfind("wheel ", 0) == 0) {
    const bool drag = name[0] == 'd';
    int n[4] = {};
    int* out[] = {&n[0], &n[1], &n[2], &n[3]};
    // A wheel takes three numbers, and only its last, the notches, may be negative.
    const std::span<int*> wanted(out, drag ? 4 : 3);
    if (!ParseNumbers(std::string_view(name).substr(drag ? 5 : 6), wanted, !drag)) {
      *error = "bad pointer " + QuoteForMessage("{" + name + "}") + " at character " +
               std::to_string(brace_at) +
               (drag ? " (four pixel numbers such as {drag 8 16 200 48})"
                     : " (a pixel and notches such as {wheel 300 200 -2})");
      return false;
    }
    auto pointer = [&](PointerEvent::Kind kind, int x, int y, int rows) {
      Item item;
      item.is_click = true;
      item.kind = kind;
      item.x = x;
      item.y = y;
      item.rows = rows;
      pending_.push_back(item);
    };
    if (drag) {
      pointer(PointerEvent::Kind::kPress, n[0], n[1], 0);
      pointer(PointerEvent::Kind::kDrag, n[2], n[3], 0);
      pointer(PointerEvent::Kind::kRelease, n[2], n[3], 0);
    } else {
      pointer(PointerEvent::Kind::kWheel, n[0], n[1], n[2]);
    }
    return true;
  }
  for (const NamedKey& k : kNamedKeys) {
    if (name == k.name) {
      key(k.first);
      // F1 queues 0 and then kKeyF1, to be read by two ReadKey calls; Enter queues its one code.
      if (k.first == 0) key(k.second);
      return true;
    }
  }
  // {Shift-F1}..{Shift-F10} and {Alt-A}..{Alt-Z}: families, not table rows.
  int number = 0;
  // A bare "Shift-F" leaves number at 0 and is refused by the range, as "Shift-F07" is by its
  // leading zero; "Shift-F10" gives kKeyShiftF1 + 9.
  if (name.rfind("Shift-F", 0) == 0 && name.size() <= 9 &&
      std::from_chars(name.data() + 7, name.data() + name.size(), number).ptr ==
          name.data() + name.size() &&
      name[7] != '0' && number >= 1 && number <= 10) {
    key(0);
    key(static_cast<uint8_t>(kKeyShiftF1 + number - 1));
    return true;
  }
  if (name.size() == 5 && name.rfind("Alt-", 0) == 0 && name[4] >= 'A' && name[4] <= 'Z') {
    key(0);
    key(AltLetterCode(name[4]));
    return true;
  }
  *error = "unknown key " + QuoteForMessage("{" + name + "}") + " at character " +
           std::to_string(brace_at);
  return false;
}

void ScriptedKeyboard::Refill() {
  std::string error;
  // Loops because an element may queue nothing, for instance text that converts to no codes.
  // Afterwards the queue is empty only if the script has ended.
  while (pending_.empty()) {
    if (ParseOne(/*check_only=*/false, &error)) continue;
    // The script was checked whole at the load; a fault now means the file changed
    // or could not be read since. The keys stop there.
    if (!error.empty()) {
      play_error_ = error;
      if (said_ != nullptr) said_->Say(error);
    }
    // After a fault unread bytes may remain in the chunk; they are dropped so that a later Refill
    // does not play on past it.
    source_done_ = true;
    chunk_.clear();
    chunk_at_ = 0;
    break;
  }
}

// A pointer event at the front answers false even when keys stand behind it; the caller must take
// it with ReadPointer first.
bool ScriptedKeyboard::KeyPressed() { return PastPauses() && !pending_.front().is_click; }

bool ScriptedKeyboard::ReadPointer(PointerEvent* event) {
  if (!PastPauses() || !pending_.front().is_click) return false;
  // This refers into the queue, so the event is copied out before pop_front destroys the item.
  const Item& item = pending_.front();
  *event = PointerEvent{item.kind, item.x, item.y, item.rows, item.shifted};
  pending_.pop_front();
  Refill();
  return true;
}

// Never blocks. A pause starts at the first call that finds it at the front: {wait 2} first seen
// at 100 holds everything back until 102. Pauses in a row each run their full length.
bool ScriptedKeyboard::PastPauses() {
  while (!pending_.empty() && pending_.front().is_wait) {
    if (!waiting_) {
      waiting_ = true;
      wait_until_ = now_() + pending_.front().seconds;
    }
    if (now_() < wait_until_) return false;
    waiting_ = false;
    pending_.pop_front();
    Refill();
  }
  return !pending_.empty();
}

// Returns 0 when no key is ready, which is also the first code of a two-code key, so the caller
// must ask KeyPressed to tell them apart.
uint8_t ScriptedKeyboard::ReadKey() {
  if (!KeyPressed()) return 0;
  const uint8_t code = pending_.front().code;
  pending_.pop_front();
  Refill();
  return code;
}

}  // namespace kavel
