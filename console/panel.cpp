// Status labels, the echo line, the frequency numbers and the fixed key labels. A
// label is erased by drawing the text on screen once more in the background colour,
// so the old value's label is always drawn before the new one: labels of different
// lengths then leave no remnant of each other.
#include "console/panel.h"

namespace kavel {

namespace {

struct FixedLabel {
  PanelPoint at;
  std::string_view text;
};

// "F5: TX OFF" stands where the transmitter's own label later goes.
constexpr FixedLabel kFixedLabels[] = {
    {kTxAt, "F5: TX OFF"},  {{500, 15}, "F6: cwid"},   {{280, 30}, "F7: sound"},
    {{500, 30}, "F9: file"}, {{500, 60}, "F10: quit"},
};

// The blanks paint nothing; they put the erased number under "RX="'s digits.
constexpr const char* kEraseMargin = "   ";

}  // namespace

void Panel::DrawPanelText(int x, int y, std::string_view text, int colour) {
  graphics_->SetColor(colour);
  graphics_->OutTextXY(x, y, text);
}

void Panel::ShowAlphabet(AlphabetKind old_mode, AlphabetKind mode) {
  Label(AlphabetLabel, kAlphabetAt, old_mode == amVaricode, kColourBackground);
  Label(AlphabetLabel, kAlphabetAt, mode == amVaricode, kColourText);
}

void Panel::ShowDcd(bool old_on, bool on) {
  Label(DcdLabel, kDcdAt, old_on, kColourBackground);
  Label(DcdLabel, kDcdAt, on, kColourText);
}

void Panel::ShowNet(bool old_on, bool on) {
  Label(NetLabel, kNetAt, old_on, kColourBackground);
  Label(NetLabel, kNetAt, on, kColourText);
}

void Panel::ShowAfc(bool old_on, bool on) {
  Label(AfcLabel, kAfcAt, old_on, kColourBackground);
  Label(AfcLabel, kAfcAt, on, kColourText);
}

void Panel::ShowEcho(const std::string& old_line, const std::string& new_line) {
  DrawPanelText(kEchoAt, old_line, kColourBackground);
  DrawPanelText(kEchoAt, new_line, kColourEcho);
}

void Panel::ShowRxFreq(const std::string& old_text, const std::string& new_text) {
  DrawPanelText(kRxFreqAt, kEraseMargin + old_text + kEraseMargin, kColourBackground);
  DrawPanelText(kRxFreqAt, "RX=" + new_text + " Hz", kColourText);
}

void Panel::ShowTxFreq(const std::string& old_text, const std::string& new_text) {
  DrawPanelText(kTxFreqAt, kEraseMargin + old_text + kEraseMargin, kColourBackground);
  DrawPanelText(kTxFreqAt, "TX=" + new_text + " Hz", kColourText);
}

void Panel::DrawFixedLabels() {
  for (const FixedLabel& label : kFixedLabels) DrawPanelText(label.at, label.text, kColourText);
}

}  // namespace kavel
