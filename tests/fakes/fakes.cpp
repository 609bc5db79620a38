// Platform fakes.
#include "tests/fakes/fakes.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <fstream>
#include <sstream>

#include "alphabet/alphabet.h"
#include "terminal/terminal.h"
#include "link/rings.h"

namespace kavel::testing {

namespace {

// Keeps the platform in memory: files are strings in a map, serial input is a queue, and steady
// time is a value moved under a mutex. An open file holds just its name, mode and position and
// goes back to the file system for bytes and injected errors on every call, so a test can change
// either while the file is open. Drawing calls are logged, then passed to the framebuffer. The
// fixture stores the alphabet in the fake files first, then builds a terminal on pointers to the
// fakes.
class FakeFile : public File {
 public:
  FakeFile(FakeFileSystem* fs, std::string name, bool reading)
      : fs_(fs), name_(std::move(name)), reading_(reading) {
    ++fs_->open_files;
  }
  ~FakeFile() override {
    if (!closed_) --fs_->open_files;
  }
  int ReadByte(uint8_t* byte, bool* end) override {
    // Looking up a name with no entry creates one whose codes are all zero, which means no error.
    if (const int e = fs_->errors[name_].read) return e;
    const std::string& data = fs_->contents[name_];
    *end = position_ >= data.size();
    // At the end the byte is left untouched and the result is still 0. With contents "AB", two
    // calls give 'A' and 'B', and the third only sets end.
    if (!*end) *byte = static_cast<uint8_t>(data[position_++]);
    return 0;
  }
  int WriteByte(uint8_t byte) override {
    if (const int e = fs_->errors[name_].write) return e;
    if (reading_) return EBADF;
    // Bytes go on the end in both writing modes; create differs only in that Open emptied the
    // contents first.
    fs_->contents[name_].push_back(static_cast<char>(byte));
    return 0;
  }
  int Close() override {
    if (closed_) return EBADF;
    closed_ = true;
    // The file counts as closed even when an injected close error is returned. The closed_ flag
    // keeps the destructor from lowering the count again.
    --fs_->open_files;
    return fs_->errors[name_].close;
  }

 private:
  FakeFileSystem* fs_;
  std::string name_;
  bool reading_;
  size_t position_ = 0;
  bool closed_ = false;
};

}  // namespace

// An injected error wins over ENOENT, and file is set only on success. Links are not followed
// here, so a name found only in links cannot be opened for reading or appending.
int FakeFileSystem::Open(const std::string& name, OpenMode mode, std::unique_ptr<File>* file) {
  const Errors& e = errors[name];
  switch (mode) {
    case OpenMode::kRead:
      if (e.open_read) return e.open_read;
      if (!contents.count(name)) return ENOENT;
      break;
    case OpenMode::kAppend:
      if (e.open_append) return e.open_append;
      if (!contents.count(name)) return ENOENT;
      break;
    case OpenMode::kCreate:
      if (e.create) return e.create;
      // Indexing creates a missing name, and clearing empties an existing one.
      contents[name].clear();
      break;
  }
  *file = std::make_unique<FakeFile>(this, name, mode == OpenMode::kRead);
  return 0;
}

int FakeFileSystem::ReplaceFile(const std::string& name, const std::string& content,
                                std::string* error) {
  std::string target;
  if (const int code = ResolveLinks(name, &target); code != 0) {
    *error = "cannot write " + name + ": links loop";
    return code;
  }
  // The error is looked up under the resolved name. If "a" links to "b", set it for "b"; a
  // successful write also goes to "b" and leaves the link in place.
  if (const int code = errors[target].replace) {
    *error = "cannot write " + name + ": error " + std::to_string(code);
    return code;
  }
  contents[target] = content;
  ++replacements;
  return 0;
}

int FakeFileSystem::ResolveLinks(const std::string& name, std::string* target) {
  std::string path = name;
  // Forty links can be followed, as the 41st lookup may still find a plain name; a chain of 41
  // gives ELOOP and leaves target unset. The name reached need not exist.
  for (int followed = 0; followed <= 40; ++followed) {
    const auto link = links.find(path);
    if (link == links.end()) {
      *target = path;
      return 0;
    }
    path = link->second;
  }
  return ELOOP;
}

int FakeFileSystem::ListDirectory(const std::string& dir, std::vector<DirectoryEntry>* entries) {
  entries->clear();
  const auto add = [&](const std::string& path, bool regular) {
    const size_t slash = path.rfind('/');
    // Only direct children match: "logs/old/b" belongs to "logs/old", not to "logs". A name
    // without a slash is in ".".
    if ((slash == std::string::npos ? "." : path.substr(0, slash)) != dir) return;
    // Without a slash, npos + 1 wraps to 0, so the whole name is kept.
    entries->push_back(DirectoryEntry{path.substr(slash + 1), regular, others.count(path) == 0});
  };
  for (const auto& [path, text] : contents) add(path, true);
  for (const auto& [path, to] : links) add(path, false);
  return 0;
}

int FakeFileSystem::RemoveFile(const std::string& name) {
  // A link is tried first, and its target stays. Contents are erased only when no link had the
  // name.
  if (links.erase(name) > 0 || contents.erase(name) > 0) return 0;
  return ENOENT;
}

void RecordingGraphics::SetViewport(int x1, int y1, int x2, int y2, bool clip) {
  log.push_back("viewport " + std::to_string(x1) + "," + std::to_string(y1) + " " +
                std::to_string(x2) + "," + std::to_string(y2) + (clip ? " clip" : ""));
  screen_->SetViewport(x1, y1, x2, y2, clip);
}
void RecordingGraphics::SetBkColor(int c) {
  log.push_back("background " + std::to_string(c));
  screen_->SetBkColor(c);
}
void RecordingGraphics::SetColor(int c) {
  log.push_back("colour " + std::to_string(c));
  screen_->SetColor(c);
}
void RecordingGraphics::OutTextXY(int x, int y, std::string_view s) {
  log.push_back("text " + std::to_string(x) + "," + std::to_string(y) + " " + std::string(s));
  screen_->OutTextXY(x, y, s);
}
void RecordingGraphics::Circle(int x, int y, int r) {
  log.push_back("circle " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(r));
  screen_->Circle(x, y, r);
}
void RecordingGraphics::Line(int x1, int y1, int x2, int y2) {
  log.push_back("line " + std::to_string(x1) + "," + std::to_string(y1) + " " +
                std::to_string(x2) + "," + std::to_string(y2));
  screen_->Line(x1, y1, x2, y2);
}

int FakeSerialPort::Open(const std::string& dev, unsigned b, std::string* error) {
  // A refused open leaves device and baud as they were, so a test can tell that the port was never
  // opened.
  if (open_error) {
    *error = dev + ": cannot open";
    return open_error;
  }
  device = dev;
  baud = b;
  open = true;
  return 0;
}

int FakeSerialPort::Read(uint8_t* buffer, size_t size, int timeout_ms, size_t* got) {
  *got = 0;
  // A real port waits for input; so does this one, so that a reader thread does not spin.
  if (input.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
  // Takes what is there, up to size. Five bytes fed and read with size 3 come as 3, then 2; an
  // empty queue gives 0 bytes and no error.
  while (*got < size && !input.empty()) {
    buffer[(*got)++] = input.front();
    input.pop_front();
  }
  return 0;
}

SteadyClock::TimePoint FakeSteadyClock::Now() {
  std::lock_guard lock(mutex_);
  return now_;
}

void FakeSteadyClock::SleepFor(Duration d) {
  if (d > Duration::zero()) Advance(d);
}

// The caller holds lock, so done() runs under it, and wait_for releases it between looks. The
// clock's own mutex must be free during the loop because Now() takes it.
bool FakeSteadyClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                                TimePoint due, const std::function<bool()>& done) {
  {
    std::lock_guard own(mutex_);
    waiting_until_.push_back(due);
    ++waits_;
  }
  changed_.notify_all();
  while (!done() && Now() < due) cv.wait_for(lock, std::chrono::milliseconds(1));
  {
    std::lock_guard own(mutex_);
    // Removes a single entry, so another wait with the same end stays listed.
    waiting_until_.erase(std::find(waiting_until_.begin(), waiting_until_.end(), due));
  }
  changed_.notify_all();
  return done();
}

int FakeSteadyClock::PollFor(pollfd* fds, nfds_t count, std::chrono::milliseconds timeout) {
  // Runs before the poll so that bytes the hook writes are found by this same call.
  if (before_poll) before_poll(timeout);
  const int ready = ::poll(fds, count, 0);
  // Time moves only when nothing was ready; a ready descriptor or a poll error leaves it alone.
  if (ready == 0) Advance(timeout);
  return ready;
}

void FakeSteadyClock::Advance(Duration d) {
  {
    std::lock_guard lock(mutex_);
    now_ += d;
  }
  changed_.notify_all();
}

std::optional<SteadyClock::TimePoint> FakeSteadyClock::AwaitWaiter(
    std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  std::optional<TimePoint> ahead;
  changed_.wait_for(lock, limit, [&] {
    for (TimePoint due : waiting_until_) {
      // Ends already reached are skipped, since a waiter may not yet have removed its entry after
      // an Advance. With several ahead, the last one listed is given.
      if (due > now_) ahead = due;
    }
    return ahead.has_value();
  });
  return ahead;
}

int FakeSteadyClock::waits() {
  std::lock_guard lock(mutex_);
  return waits_;
}

std::string ShippedAlphabet() {
  std::ifstream in(std::string(KAVEL_SOURCE_DIR) + "/data/alphabet.dat", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<uint8_t> DrainTxQueue(Terminal& terminal) {
  std::vector<uint8_t> symbols;
  Rings& rings = terminal.link().rings();
  // Read once, so the whole queue is drained with the same keyed state.
  const bool keyed = terminal.tuning().TxOn.load();
  while (rings.QueuedSymbols() > 0) symbols.push_back(rings.NextTxSymbol(keyed));
  return symbols;
}

TerminalFixture::TerminalFixture() {
  files.contents["alphabet.dat"] = ShippedAlphabet();
  Rebuild(Settings{});
}

PlatformServices TerminalFixture::services() {
  PlatformServices services;
  services.graphics = &graphics;
  services.text = screen.get();
  services.keyboard = &keyboard;
  services.speaker = &speaker;
  services.clock = &clock;
  services.files = &files;
  services.idle = &idle;
  // Null unless the test set it; a change reaches the terminal at the next Rebuild.
  services.steady_clock = steady_clock;
  services.diagnostics = &diagnostics;
  services.clipboard = &clipboard;
  return services;
}

void TerminalFixture::Rebuild(const Settings& settings) {
  // The old terminal goes before the new one is built, so two never share the fakes. The fakes
  // keep their logs and files.
  terminal.reset();
  terminal = std::make_unique<Terminal>(services(), settings, &stop);
  terminal->LoadAlphabet("alphabet.dat");
}

void TerminalFixture::UseCallsign(const std::string& callsign, const std::string& qth) {
  Rebuild(MakeSettings(callsign, qth));
}

// The terminal is the last member declared, so it is destroyed before the fakes it points to.
TerminalFixture::~TerminalFixture() = default;

}  // namespace kavel::testing
