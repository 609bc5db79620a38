// The browser panel of the band view: one line per station, its frequency as the
// panel writes it and then the latest characters received on it, newest at the right,
// drawn with the 8x8 panel font into plain pixel memory. The line of the station RX is
// tuned to is marked; lines holding a CQ or the operator's own callsign stand out in
// colour. The list scrolls (from a first line on), shows a keyboard cursor line and
// a selection of lines. Which line a click falls on is worked out here too.
//
// Sized for under the waterfall beside the 640 x 480 screen at 2x: 320 x 224 pixels,
// 40 characters a line (a 6-character frequency, a space, 33 of text), 23 lines 9
// pixels apart under a one-line heading.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "band/rgb_image.h"

namespace kavel::band {

struct BrowserLine {
  double freq_hz = 0;
  std::string text;  // all received so far, or its tail; code page 437, controls shown as spaces
};

struct BrowserLayout {
  int width = 320;     // pixels, >= 8 * 10
  int height = 224;    // pixels, >= heading + one line
  int line_pitch = 9;  // pixels from one line to the next, >= 8
  int heading = 12;    // pixels above the first line (the title), >= 0; a title needs 8
};

// What the list shows besides its lines; indexes are into the whole list.
struct BrowserMarks {
  int first = 0;            // the line drawn at the top
  int cursor = -1;          // the keyboard's line, outlined; -1 for none
  int select_from = -1;     // the selected lines, both ends included; -1 for none
  int select_to = -1;
  std::string callsign;     // the operator's own, to make stand out; empty for none
  std::string badge;        // drawn white on red at the heading's right end; empty for none

  bool operator==(const BrowserMarks&) const = default;
};

class BrowserView {
 public:
  // Throws std::invalid_argument naming the first setting out of range.
  explicit BrowserView(const BrowserLayout& layout = {});

  const BrowserLayout& layout() const noexcept { return layout_; }
  const RgbImage& image() const noexcept { return image_; }
  // Lines the panel has room for.
  int capacity() const noexcept { return (layout_.height - layout_.heading) / layout_.line_pitch; }
  // Characters of text a line has room for after its frequency.
  int text_columns() const noexcept { return layout_.width / 8 - kFrequencyColumns - 1; }

  // Draws the lines top to bottom in the order given (capacity() of them from
  // marks.first); the one whose frequency is within 1 Hz of selected_hz is marked.
  // `title` goes in the heading ("no audio from a modem on a serial port" goes there too).
  void Draw(std::span<const BrowserLine> lines, double selected_hz, std::string_view title,
            const BrowserMarks& marks = {});

  // Index in the list of the line drawn at pixel row y, or -1 for the heading, a gap
  // past the last line or a row off the panel.
  int LineAt(int y) const noexcept;
  // The line drawn at the top.
  int first() const noexcept { return first_; }

  static constexpr int kFrequencyColumns = 6;  // "2999.9"
  static constexpr uint32_t kBackground = 0x000000;
  static constexpr uint32_t kFrequencyColour = 0xFFFF55;  // the panel's yellow
  static constexpr uint32_t kTextColour = 0xFFFFFF;
  static constexpr uint32_t kSelectedBackground = 0x0000AA;  // the panel's blue
  static constexpr uint32_t kTitleColour = 0xAAAAAA;
  static constexpr uint32_t kCqColour = 0x55FF55;        // light green: someone calling
  static constexpr uint32_t kCallsignColour = 0xFF55FF;  // light magenta: someone calling you
  static constexpr uint32_t kCursorColour = 0xFFFF55;
  static constexpr uint32_t kSelectionBackground = 0x555555;
  static constexpr uint32_t kBadgeBackground = 0xAA0000;
  static constexpr uint32_t kBadgeText = 0xFFFFFF;

 private:
  BrowserLayout layout_;
  RgbImage image_;
  int drawn_ = 0;
  int first_ = 0;
};

// Whether text holds word as a word of its own (letters and digits around it do not
// count as part of it), whatever the case.
bool HoldsWord(std::string_view text, std::string_view word);
// The line as a copy gives it: its frequency, a space, the text shown.
std::string LineForCopy(const BrowserLine& line, int columns);

// The last `columns` characters of text as one display line: controls (line ends,
// tabs) as spaces, runs of them as one, so a station's newest words stay in view.
std::string TailForDisplay(std::string_view text, int columns);

}  // namespace kavel::band
