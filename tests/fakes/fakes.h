// In-memory stand-ins for the platform seam, for unit tests of the terminal's logic:
// a keyboard fed by the test, a speaker and a graphics recorder that log what they
// were asked, a settable clock, files in memory with injectable errors, and a serial
// port with feed() and a log of the bytes written, and steady time that moves when
// the test says so.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "terminal/terminal.h"
#include "platform/diagnostics.h"
#include "platform/framebuffer.h"
#include "platform/platform.h"
#include "platform/serial_port.h"
#include "platform/steady_clock.h"

namespace kavel::testing {

class FakeKeyboard : public Keyboard {
 public:
  bool KeyPressed() override { return !codes_.empty(); }
  uint8_t ReadKey() override {
    if (codes_.empty()) return 0;
    const uint8_t c = codes_.front();
    codes_.pop_front();
    return c;
  }
  void Type(uint8_t c) { codes_.push_back(c); }
  void Type(const std::string& text) {
    for (char c : text) codes_.push_back(static_cast<uint8_t>(c));
  }
  void Extended(uint8_t code) {
    codes_.push_back(0);
    codes_.push_back(code);
  }
  size_t Waiting() const { return codes_.size(); }
  bool ReadPointer(PointerEvent* event) override {
    if (pointer_.empty()) return false;
    *event = pointer_.front();
    pointer_.pop_front();
    return true;
  }
  void Pointer(PointerEvent::Kind kind, int x, int y, int rows = 0, bool shifted = false) {
    pointer_.push_back(PointerEvent{kind, x, y, rows, shifted});
  }

 private:
  std::deque<uint8_t> codes_;
  std::deque<PointerEvent> pointer_;
};

// Keeps what was put on the clipboard.
class FakeClipboard : public Clipboard {
 public:
  void SetText(const std::string& cp437) override { texts.push_back(cp437); }
  std::vector<std::string> texts;
};

class FakeSpeaker : public Speaker {
 public:
  void Sound(uint16_t hz) override { events.push_back("sound " + std::to_string(hz)); }
  void NoSound() override { events.push_back("nosound"); }
  std::vector<std::string> events;
};

class FakeClock : public Clock {
 public:
  bool ReadClock(TimeOfDay* now) override {
    ++reads;
    if (!readable) return false;
    *now = time;
    return true;
  }
  void Set(int hour, int minute, int second) { time = TimeOfDay{hour, minute, second}; }
  TimeOfDay time;
  bool readable = true;
  int reads = 0;
};

// Steady time that moves only by Advance(), or by the one thread that reads it: a
// sleep, or a descriptor wait that finds nothing ready, moves the time to its end at
// once (nobody else could have seen the time pass). A wait another thread can end
// (WaitUntil) blocks until Advance passes its end or that thread ends it; as Advance
// cannot reach the waiter's condition variable, the waiter looks at the time every
// real millisecond. Starts an hour after the steady clock's epoch. Safe from any thread.
class FakeSteadyClock : public SteadyClock {
 public:
  TimePoint Now() override;
  void SleepFor(Duration d) override;
  bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint due,
                 const std::function<bool()>& done) override;
  int PollFor(pollfd* fds, nfds_t count, std::chrono::milliseconds timeout) override;

  // Moves the time on by d.
  void Advance(Duration d);
  // Waits, in real time and at most limit, until a thread is in WaitUntil with its end
  // still ahead, and gives that end; nullopt when none came.
  std::optional<TimePoint> AwaitWaiter(std::chrono::milliseconds limit = std::chrono::seconds(5));
  // WaitUntil calls begun so far.
  int waits();

  // Called on the polling thread before each descriptor wait, with its timeout: a test
  // in the far end's place may write then, and Advance the time that took. Set it
  // before the clock is in use.
  std::function<void(std::chrono::milliseconds)> before_poll;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;  // a waiter came or went, or the time moved
  TimePoint now_ = TimePoint{} + std::chrono::hours(1);
  std::vector<TimePoint> waiting_until_;  // the ends of the waits in WaitUntil
  int waits_ = 0;
};

// Files by name in memory. An error set for a name and operation is returned by
// that operation (and the operation does nothing). Symbolic links are names in
// links (pointing at another name); a name in others' belongs to another user.
// Directories are the names' parts before the last '/'.
class FakeFileSystem : public FileSystem {
 public:
  struct Errors {
    int open_read = 0;
    int open_append = 0;
    int create = 0;
    int read = 0;     // returned by every ReadByte
    int write = 0;    // returned by every WriteByte
    int close = 0;
    int replace = 0;  // returned by ReplaceFile for this name's target
  };

  int Open(const std::string& name, OpenMode mode, std::unique_ptr<File>* file) override;
  int ReplaceFile(const std::string& name, const std::string& content,
                  std::string* error) override;
  int ResolveLinks(const std::string& name, std::string* target) override;
  int ListDirectory(const std::string& dir, std::vector<DirectoryEntry>* entries) override;
  int RemoveFile(const std::string& name) override;

  std::map<std::string, std::string> contents;
  std::map<std::string, std::string> links;
  std::set<std::string> others;
  std::map<std::string, Errors> errors;
  int open_files = 0;    // files opened and not yet closed
  int replacements = 0;  // ReplaceFile calls that wrote
};

// Processes that run because the test says so.
class FakeProcesses : public Processes {
 public:
  bool Running(long pid) const override { return running.count(pid) > 0; }
  std::set<long> running;
};

// Records drawing operations as text lines, e.g. "colour 1", "text 390,15 F5: TX OFF",
// "circle 72,40 28", "line 72,11 72,69", and draws them on a real framebuffer too.
class RecordingGraphics : public Graphics {
 public:
  explicit RecordingGraphics(Framebuffer* screen) : screen_(screen) {}
  void SetViewport(int x1, int y1, int x2, int y2, bool clip) override;
  void SetBkColor(int c) override;
  void SetColor(int c) override;
  void OutTextXY(int x, int y, std::string_view s) override;
  void Circle(int x, int y, int r) override;
  void Line(int x1, int y1, int x2, int y2) override;
  std::vector<std::string> log;

 private:
  Framebuffer* screen_;
};

class FakeSerialPort : public SerialPort {
 public:
  int Open(const std::string& device, unsigned baud, std::string* error) override;
  int Read(uint8_t* buffer, size_t size, int timeout_ms, size_t* got) override;
  int Write(uint8_t byte) override {
    written.push_back(byte);
    return 0;
  }
  void Close() override { open = false; }
  void Feed(const std::vector<uint8_t>& bytes) { input.insert(input.end(), bytes.begin(), bytes.end()); }

  bool open = false;
  int open_error = 0;
  std::string device;
  unsigned baud = 0;
  std::deque<uint8_t> input;
  std::vector<uint8_t> written;
};

class FakeIdle : public Idle {
 public:
  void Wait(int) override { ++waits; }
  void Wake() override {}
  int waits = 0;
};

// A terminal built over a framebuffer, a recording graphics on it and the fakes
// above, with the shipped alphabet loaded. Tests of the terminal derive from it.
class TerminalFixture {
 public:
  TerminalFixture();
  ~TerminalFixture();

  // The fakes as the terminal sees them.
  PlatformServices services();
  // A new terminal (the start-up state) with these settings, the alphabet loaded.
  void Rebuild(const Settings& settings);
  // A new terminal for this callsign and Qth, with its CQ and beacon texts.
  void UseCallsign(const std::string& callsign, const std::string& qth = "");

  std::unique_ptr<Framebuffer> screen = std::make_unique<Framebuffer>();
  RecordingGraphics graphics{screen.get()};
  FakeKeyboard keyboard;
  FakeSpeaker speaker;
  FakeClock clock;
  FakeFileSystem files;
  FakeIdle idle;
  FakeClipboard clipboard;
  SteadyClock* steady_clock = nullptr;  // what services() gives the terminal's link
  RecordedDiagnostics diagnostics;      // what the terminal and its parts said
  std::atomic<bool> stop{false};
  std::unique_ptr<Terminal> terminal;
};

// The shipped alphabet file's bytes.
std::string ShippedAlphabet();

// Drains the terminal's symbol queue as the reader thread would.
std::vector<uint8_t> DrainTxQueue(Terminal& terminal);

}  // namespace kavel::testing
