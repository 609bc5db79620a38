// Status labels of the four switches owned by the console.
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

void DrawPanelText(int x, int y, std::string_view text, int colour) {
  Graphics* g = Platform().graphics;
  g->SetColor(colour);
  g->OutTextXY(x, y, text);
}

void SetAlphabet(AlphabetKind mode) { AlphabetMode = mode; }
void SetDcd(bool on) { DcdOn = on; }
void SetNet(bool on) { NetOn = on; }
void SetAfc(bool on) { AfcOn = on; }
void DrawFixedLabels() {}

void ResetLabels() {
  AlphabetMode = amAscii;
  DcdOn = false;
  NetOn = false;
  AfcOn = false;
}

}  // namespace kavel
