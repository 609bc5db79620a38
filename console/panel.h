// The status panel: one table of where each item stands, and the panel's one drawing
// convention: an item is erased by drawing its last text again in the background
// colour, never by filling. The panel holds no state of the terminal's; it is told
// what changed (the old value and the new) and draws that.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "alphabet/alphabet.h"
#include "platform/platform.h"

namespace kavel {

// The window row of the panel's origin (the graphics viewport's); the text window
// is the 400 rows above it.
inline constexpr int kPanelTop = 400;
inline constexpr int kPanelBottom = 479;

// Palette numbers used on the panel.
inline constexpr int kColourBackground = 1;  // blue
inline constexpr int kColourScope = 4;       // red
inline constexpr int kColourFileSend = 10;   // light green
inline constexpr int kColourMode = 12;       // light red
inline constexpr int kColourEcho = 14;       // yellow
inline constexpr int kColourText = 15;       // white

using LabelTable = std::array<std::string_view, 2>;
inline constexpr LabelTable AlphabetLabel = {"F1: ASCII", "F1: VARICODE"};
inline constexpr LabelTable DcdLabel = {"F2: DCD OFF", "F2: DCD ON"};
inline constexpr LabelTable NetLabel = {"F3: NET OFF", "F3: NET ON"};
inline constexpr LabelTable AfcLabel = {"F4: AFC OFF", "F4: AFC ON"};
inline constexpr LabelTable TxLabel = {"F5: TX OFF", "F5: TX ON"};
inline constexpr LabelTable LogLabel = {"F8: LOG OFF", "F8: LOG ON"};

// Mode-line words at (350, 45).
inline constexpr std::string_view kModeFile = "FILE:";
inline constexpr std::string_view kModeFileSend = "FILE SEND";
inline constexpr std::string_view kModeAutoCq = "AUTO CQ";
inline constexpr std::string_view kModeBeacon = "BEACON";
inline constexpr std::string_view kModeTxTimeout = "TX TIMEOUT";

// The panel's layout: where each item's text starts, in panel coordinates.
struct PanelPoint {
  int x;
  int y;
};
inline constexpr PanelPoint kRxFreqAt{150, 0};
inline constexpr PanelPoint kTxFreqAt{150, 15};
inline constexpr PanelPoint kAlphabetAt{280, 0};
inline constexpr PanelPoint kDcdAt{390, 0};
inline constexpr PanelPoint kNetAt{500, 0};
inline constexpr PanelPoint kAfcAt{280, 15};
inline constexpr PanelPoint kTxAt{390, 15};
inline constexpr PanelPoint kLogAt{390, 30};
inline constexpr PanelPoint kModeLineAt{350, 45};
inline constexpr PanelPoint kFileNameAt{400, 45};  // after the mode line's "FILE:"
inline constexpr PanelPoint kEchoAt{150, 60};

class Panel {
 public:
  // graphics is not owned and must outlive the panel.
  explicit Panel(Graphics* graphics) : graphics_(graphics) {}

  // Sets the drawing colour, then draws text at panel position (x, y).
  void DrawPanelText(int x, int y, std::string_view text, int colour);
  void DrawPanelText(PanelPoint at, std::string_view text, int colour) {
    DrawPanelText(at.x, at.y, text, colour);
  }

  // Each erases the old value's label, then draws the new one's.
  void ShowAlphabet(AlphabetKind old_mode, AlphabetKind mode);
  void ShowDcd(bool old_on, bool on);
  void ShowNet(bool old_on, bool on);
  void ShowAfc(bool old_on, bool on);
  // The transmitter's label: the old state's goes before the preamble, the new
  // state's comes after it.
  void EraseTxLabel(bool old_on) { Label(TxLabel, kTxAt, old_on, kColourBackground); }
  void DrawTxLabel(bool on) { Label(TxLabel, kTxAt, on, kColourText); }
  void DrawLogLabel(bool on, int colour) { Label(LogLabel, kLogAt, on, colour); }

  // The echo line of transmitted text.
  void ShowEcho(const std::string& old_line, const std::string& new_line);
  // A mode-line word in a colour (the background colour erases it).
  void DrawModeWord(std::string_view word, int colour) {
    DrawPanelText(kModeLineAt, word, colour);
  }
  void DrawFileName(std::string_view name, int colour) { DrawPanelText(kFileNameAt, name, colour); }
  // "FILE SEND" while a file is sent, erased otherwise.
  void ShowFileSending(bool on) {
    DrawModeWord(kModeFileSend, on ? kColourFileSend : kColourBackground);
  }
  // The RX and TX numbers, given as FrequencyText shows them.
  void ShowRxFreq(const std::string& old_text, const std::string& new_text);
  void ShowTxFreq(const std::string& old_text, const std::string& new_text);

  // The fixed key labels drawn once at start-up.
  void DrawFixedLabels();

 private:
  void Label(const LabelTable& table, PanelPoint at, bool on, int colour) {
    DrawPanelText(at, table[on ? 1 : 0], colour);
  }

  Graphics* graphics_;
};

}  // namespace kavel
