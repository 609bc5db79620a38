// Status labels of the four switches owned by the console, the five fixed key labels
// and the panel's one drawing convention. A label is erased by drawing the text on
// screen once more in the background colour, so each setter draws the old value's
// label before it stores the new value: labels of different lengths then leave no
// remnant of each other.
#include "console/labels.h"

#include "platform/platform.h"

namespace kavel {

AlphabetKind AlphabetMode = amAscii;
bool DcdOn = false;
std::atomic<bool> NetOn{false};
bool AfcOn = false;

const LabelTable AlphabetLabel = {"F1: ASCII", "F1: VARICODE"};
const LabelTable DcdLabel = {"F2: DCD OFF", "F2: DCD ON"};
const LabelTable NetLabel = {"F3: NET OFF", "F3: NET ON"};
const LabelTable AfcLabel = {"F4: AFC OFF", "F4: AFC ON"};

namespace {

struct PanelPoint {
  int x;
  int y;
};

constexpr PanelPoint kAlphabetAt{280, 0};
constexpr PanelPoint kDcdAt{390, 0};
constexpr PanelPoint kNetAt{500, 0};
constexpr PanelPoint kAfcAt{280, 15};

struct FixedLabel {
  PanelPoint at;
  std::string_view text;
};

// "F5: TX OFF" stands where the transmitter's own label later goes.
constexpr FixedLabel kFixedLabels[] = {
    {{390, 15}, "F5: TX OFF"}, {{500, 15}, "F6: cwid"},  {{280, 30}, "F7: sound"},
    {{500, 30}, "F9: file"},   {{500, 60}, "F10: quit"},
};

int Index(bool on) { return on ? 1 : 0; }

// Erases the label of the value in old_index, lets store() keep the new value, then
// draws the label of new_index.
template <typename Store>
void ReplaceLabel(const LabelTable& table, PanelPoint at, int old_index, int new_index,
                  Store store) {
  DrawPanelText(at.x, at.y, table[old_index], kColourBackground);
  store();
  DrawPanelText(at.x, at.y, table[new_index], kColourText);
}

}  // namespace

void DrawPanelText(int x, int y, std::string_view text, int colour) {
  Graphics* g = Platform().graphics;
  g->SetColor(colour);
  g->OutTextXY(x, y, text);
}

void SetAlphabet(AlphabetKind mode) {
  ReplaceLabel(AlphabetLabel, kAlphabetAt, Index(AlphabetMode == amVaricode),
               Index(mode == amVaricode), [&] { AlphabetMode = mode; });
}

void SetDcd(bool on) {
  if (on == DcdOn) return;
  ReplaceLabel(DcdLabel, kDcdAt, Index(DcdOn), Index(on), [&] { DcdOn = on; });
}

void SetNet(bool on) {
  ReplaceLabel(NetLabel, kNetAt, Index(NetOn.load()), Index(on), [&] { NetOn = on; });
}

void SetAfc(bool on) {
  ReplaceLabel(AfcLabel, kAfcAt, Index(AfcOn), Index(on), [&] { AfcOn = on; });
}

void DrawFixedLabels() {
  for (const FixedLabel& label : kFixedLabels) {
    DrawPanelText(label.at.x, label.at.y, label.text, kColourText);
  }
}

void ResetLabels() {
  AlphabetMode = amAscii;
  DcdOn = false;
  NetOn = false;
  AfcOn = false;
}

}  // namespace kavel
