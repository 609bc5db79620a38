// The machine as the terminal sees it: graphics, text window, keyboard, speaker,
// clock, files and the idle wait, each a small interface. The program passes real
// ones to the terminal it builds (SDL2 window, sound, the file system); the unit
// tests pass fakes. Nothing here is global: two terminals can run side by side.
#pragma once

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/panel_change.h"
#include "platform/steady_clock.h"

namespace kavel {

// A 640 x 480, 16-colour screen with the drawing operations of a PC graphics library.
class Graphics {
 public:
  virtual ~Graphics() = default;
  // Makes (x1, y1) the origin of all later drawing; clip false cuts nothing at the edges.
  virtual void SetViewport(int x1, int y1, int x2, int y2, bool clip) = 0;
  // Makes colour c what pixels of colour 0 (and the never-drawn screen) show.
  virtual void SetBkColor(int c) = 0;
  // Sets the colour of all later drawing.
  virtual void SetColor(int c) = 0;
  // Draws s in the 8 x 8 font, top-left at (x, y); glyph pixels only.
  virtual void OutTextXY(int x, int y, std::string_view s) = 0;
  // Draws the outline of a circle of radius r around (x, y).
  virtual void Circle(int x, int y, int r) = 0;
  // Draws a straight line.
  virtual void Line(int x1, int y1, int x2, int y2) = 0;
};

// The 25 x 80 text window in the upper 400 rows of the graphics screen.
class TextWindow {
 public:
  virtual ~TextWindow() = default;
  // 32..255 draws the glyph and moves right; 13, 10 and 8 move the cursor.
  virtual void WriteChar(uint8_t c) = 0;
  // The cursor column, 1..80.
  virtual int CursorColumn() const = 0;
  // The cursor row, 1..25.
  virtual int CursorRow() const = 0;
  // Moves rows 1..25 up by one, fills row 25 with colour 0, keeps the cursor.
  virtual void ScrollUp() = 0;
  // Puts the cursor at row 1..25, column 1..80, as the BIOS's cursor call did: a view
  // redrawn from kept text writes each row from its start.
  virtual void MoveCursor(int row, int column) = 0;
};

// What the pointer did, in pixels of the window at its unscaled size: the left button
// pressed (a click), moved while held, released; or the wheel turned over (x, y),
// rows > 0 away from the operator (scroll back), < 0 towards.
struct PointerEvent {
  enum class Kind { kPress, kDrag, kRelease, kWheel };
  Kind kind = Kind::kPress;
  int x = 0;
  int y = 0;
  int rows = 0;
  bool shifted = false;  // Shift or Ctrl held with a press
};

// Keys as a PC keyboard delivers them: a code 1..255, or 0 then the extended code.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Whether a key is waiting, without taking it.
  virtual bool KeyPressed() = 0;
  // Takes the next code; only called when KeyPressed() said so.
  virtual uint8_t ReadKey() = 0;
  // Takes the pointer event that comes next, before any key; false when none waits.
  // The one way pointer events arrive: whoever stands between the window and the
  // terminal takes what is its own and passes the rest on.
  virtual bool ReadPointer(PointerEvent* event) {
    (void)event;
    return false;
  }
};

// The desktop's clipboard: text the operator copied, for other programs to paste.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Offers text (code page 437, lines ending in LF) as the clipboard's content and,
  // where the desktop has one, as the primary selection.
  virtual void SetText(const std::string& cp437) = 0;
};

// A continuous tone of a whole number of Hz.
class Speaker {
 public:
  virtual ~Speaker() = default;
  // Starts a tone, replacing any tone that is sounding.
  virtual void Sound(uint16_t hz) = 0;
  // Stops the tone.
  virtual void NoSound() = 0;
};

struct TimeOfDay {
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The local time of day.
class Clock {
 public:
  virtual ~Clock() = default;
  // Reads the time of day; false when it cannot be read.
  virtual bool ReadClock(TimeOfDay* now) = 0;
};

// An open file. Every operation gives an I/O result: 0 or an errno value.
class File {
 public:
  virtual ~File() = default;
  // Reads one byte; *end is set at the physical end of the file.
  virtual int ReadByte(uint8_t* byte, bool* end) = 0;
  // Writes one byte through to the operating system.
  virtual int WriteByte(uint8_t byte) = 0;
  // Flushes, syncs (for files written) and closes.
  virtual int Close() = 0;
};

enum class OpenMode { kRead, kAppend, kCreate };

// One name in a directory, as it stands (a symbolic link is not followed).
struct DirectoryEntry {
  std::string name;           // without the directory
  bool regular_file = false;  // false for a symbolic link, whatever it points at
  bool mine = false;          // owned by the user this program runs as
};

// Files by name, relative to the current directory. The operations past Open serve
// the few files that are rewritten whole (the settings); a file system that has no
// such files (the offline terminal's log sink) leaves them at ENOSYS.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // kAppend fails with ENOENT when the file does not exist; kCreate makes it empty.
  virtual int Open(const std::string& name, OpenMode mode, std::unique_ptr<File>* file) = 0;

  // Gives the file content at once: a reader sees the old text or the new, never a
  // mix, and a crash leaves one of them. A symbolic link's target is the file
  // updated (the link stays); its mode, owner and hard links are kept; a missing
  // file is made, and its directory. 0, or an errno value with one line in *error.
  virtual int ReplaceFile(const std::string& name, const std::string& content,
                          std::string* error) {
    (void)name;
    (void)content;
    *error = "files cannot be replaced here";
    return ENOSYS;
  }
  // The file name stands for once symbolic links are followed (the name itself when
  // it is none, or its target is missing): where ReplaceFile writes.
  virtual int ResolveLinks(const std::string& name, std::string* target) {
    *target = name;
    return 0;
  }
  // The names in directory dir, without . and ..; ENOENT when it is missing.
  virtual int ListDirectory(const std::string& dir, std::vector<DirectoryEntry>* entries) {
    (void)dir;
    entries->clear();
    return ENOSYS;
  }
  // Removes the name (a symbolic link itself, never its target).
  virtual int RemoveFile(const std::string& name) {
    (void)name;
    return ENOSYS;
  }
  // Appends data to the file in one write and syncs it, so a killed program leaves
  // all of it or none. A missing file (and its missing directories) is made, and
  // first_if_new goes before data in that same write. 0, or an errno value with one
  // line in *error; a short write is taken back.
  virtual int AppendWhole(const std::string& name, const std::string& data,
                          const std::string& first_if_new, std::string* error) {
    (void)name;
    (void)data;
    (void)first_if_new;
    *error = "files cannot be appended to here";
    return ENOSYS;
  }
};

// The processes of this machine, by id: enough to tell a temporary file that a
// running writer still holds from one a killed writer left.
class Processes {
 public:
  virtual ~Processes() = default;
  // Whether pid is a running process of this user (this program's own included).
  virtual bool Running(long pid) const = 0;
};

// The main loop's idle wait: sleeps until a sample, a key or the timeout.
class Idle {
 public:
  virtual ~Idle() = default;
  // Waits at most max_ms milliseconds, less when something arrives.
  virtual void Wait(int max_ms) = 0;
  // Ends a wait early; safe from any thread.
  virtual void Wake() = 0;
  // Called once a pass: shows the screen if it changed (a window presents here).
  virtual void Present() {}
};

class Diagnostics;

struct PlatformServices {
  Graphics* graphics = nullptr;
  TextWindow* text = nullptr;
  Keyboard* keyboard = nullptr;
  Speaker* speaker = nullptr;
  Clock* clock = nullptr;
  FileSystem* files = nullptr;
  Idle* idle = nullptr;
  SteadyClock* steady_clock = nullptr;  // times the link's retries; nullptr: the machine's
  Diagnostics* diagnostics = nullptr;   // one-line messages; nullptr: standard error
  Clipboard* clipboard = nullptr;       // where Ctrl-C puts a selection; nullptr: none
};

// A picture shown beside the terminal's 640 x 480 screen, to its right and as tall:
// 0xRRGGBB pixels row by row. Used on the main thread only.
class SidePanel {
 public:
  virtual ~SidePanel() = default;
  // Its width in pixels.
  virtual int width() const = 0;
  // Brings the picture up to date; true when it changed since the last call.
  virtual bool Update() = 0;
  // width() x 480 pixels, valid until the next Update().
  virtual const uint32_t* pixels() const = 0;
  // What the window's title should add after the program's name; empty for nothing.
  virtual std::string TitleDetail() const { return {}; }
  // What changed in the picture since the window last took this, so that the window
  // sends only that; a panel that keeps no log says all of it.
  virtual void TakeChange(PanelChange* change) { *change = PanelChange{}; }
};

// A picture shown under the terminal's 640 x 480 screen, as wide as it: 0xRRGGBB
// pixels row by row, 640 x height(). Used on the main thread only.
class BelowPanel {
 public:
  virtual ~BelowPanel() = default;
  // Its height in pixels; fixed for the panel's life.
  virtual int height() const = 0;
  // Brings the picture up to date; true when it changed since the last call.
  virtual bool Update() = 0;
  // 640 x height() pixels, valid until the next Update().
  virtual const uint32_t* pixels() const = 0;
};

// The screen a terminal runs on (a window, or a framebuffer alone): its graphics,
// text window and keyboard are valid from construction, usable once opened.
class ScreenHost {
 public:
  virtual ~ScreenHost() = default;
  // Opens the screen; false with a one-line reason.
  virtual bool OpenGraphics(std::string* error) = 0;
  // Hands the display back (shutdown and failure paths); safe when not open.
  virtual void CloseGraphics() = 0;
  virtual Graphics* graphics() = 0;
  virtual TextWindow* text() = 0;
  virtual Keyboard* keyboard() = 0;
  // The idle wait to use while this screen is up (a window wraps the program's own).
  virtual Idle* idle() = 0;
  // The desktop's clipboard, where the screen has one (a window); nullptr otherwise.
  virtual Clipboard* clipboard() { return nullptr; }
};

}  // namespace kavel
