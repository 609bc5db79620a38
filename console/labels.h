// The status panel's switches without another home (alphabet, carrier detect, NET,
// AFC), their labels, and the panel's drawing convention: an item is erased by
// drawing its last text again in the background colour, never by filling.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>

namespace kavel {

enum AlphabetKind : uint8_t { amAscii = 0, amVaricode = 1 };

// Palette numbers used on the panel.
inline constexpr int kColourBackground = 1;  // blue
inline constexpr int kColourScope = 4;       // red
inline constexpr int kColourFileSend = 10;   // light green
inline constexpr int kColourMode = 12;       // light red
inline constexpr int kColourEcho = 14;       // yellow
inline constexpr int kColourText = 15;       // white

extern AlphabetKind AlphabetMode;
extern bool DcdOn;
extern std::atomic<bool> NetOn;  // read by the reader thread for every packet
extern bool AfcOn;

using LabelTable = std::array<std::string_view, 2>;
extern const LabelTable AlphabetLabel;
extern const LabelTable DcdLabel;
extern const LabelTable NetLabel;
extern const LabelTable AfcLabel;

// Mode-line words at (350, 45).
inline constexpr std::string_view kModeFile = "FILE:";
inline constexpr std::string_view kModeFileSend = "FILE SEND";
inline constexpr std::string_view kModeAutoCq = "AUTO CQ";
inline constexpr std::string_view kModeBeacon = "BEACON";
inline constexpr int kModeLineX = 350;
inline constexpr int kModeLineY = 45;

// Sets the drawing colour, then draws text at panel position (x, y).
void DrawPanelText(int x, int y, std::string_view text, int colour);

// Each erases its label, stores the value and draws the new label.
void SetAlphabet(AlphabetKind mode);
// Draws nothing when on equals DcdOn.
void SetDcd(bool on);
void SetNet(bool on);
void SetAfc(bool on);

// The fixed key labels drawn once at start-up.
void DrawFixedLabels();

// Back to start-up values (tests).
void ResetLabels();

}  // namespace kavel
