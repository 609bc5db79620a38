// The four switch labels and the fixed key labels: erase the old label in the
// background colour, store, draw the new one in white, and leave no stray pixels.
#include "console/panel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/fakes/fakes.h"

namespace kavel {
namespace {

using Log = std::vector<std::string>;

// Copies the shown colour of the whole screen, row by row, so comparing two copies also finds a
// stray pixel outside the labels.
std::vector<uint8_t> Shown(const Framebuffer& fb) {
  std::vector<uint8_t> p;
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) p.push_back(fb.ShownColourAt(x, y));
  return p;
}

class LabelsTest : public ::testing::Test, public testing::TerminalFixture {
 protected:
  // With the viewport's origin at row 400, a label at 280,0 appears on screen row 400. Labels use
  // panel coordinates, while ShownColourAt takes screen ones. Clearing the log leaves out this
  // setup.
  LabelsTest() {
    graphics.SetViewport(0, 400, 639, 479, false);
    graphics.SetBkColor(kColourBackground);
    graphics.log.clear();
  }
  // Empties the log as it reads it, so each check covers only the drawing since the last call.
  Log TakeLog() {
    Log log = graphics.log;
    graphics.log.clear();
    return log;
  }
};

// One switch reduced to on and off, so a single loop can test all of them. The table is indexed by
// that bool, entry 0 for off and 1 for on, and the position is spelled as the graphics log writes
// it.
struct SwitchCase {
  const char* name;
  std::function<void(Terminal&, bool)> set;
  std::function<bool(Terminal&)> get;
  const LabelTable* table;
  const char* at;
};

const SwitchCase kSwitches[] = {
    {"alphabet", [](Terminal& t, bool on) { t.SetAlphabet(on ? amVaricode : amAscii); },
     [](Terminal& t) { return t.receiver().AlphabetMode() == amVaricode; }, &AlphabetLabel,
     "280,0"},
    {"dcd", [](Terminal& t, bool on) { t.receiver().SetDcd(on); },
     [](Terminal& t) { return t.receiver().DcdOn(); }, &DcdLabel, "390,0"},
    {"net", [](Terminal& t, bool on) { t.SetNet(on); },
     [](Terminal& t) { return t.tuning().NetOn.load(); }, &NetLabel, "500,0"},
    {"afc", [](Terminal& t, bool on) { t.SetAfc(on); },
     [](Terminal& t) { return t.receiver().AfcOn(); }, &AfcLabel, "280,15"},
};

TEST_F(LabelsTest, EachSetterErasesStoresAndDrawsItsLabel) {
  for (const SwitchCase& s : kSwitches) {
    SCOPED_TRACE(s.name);
    const std::string at = std::string("text ") + s.at + " ";
    for (bool on : {true, false}) {
      // Read before the setter runs, since the erasing text must be the label of the old value.
      // The assertion needs each switch to start off; otherwise the first pass would change
      // nothing.
      const bool old = s.get(*terminal);
      ASSERT_NE(old, on);
      s.set(*terminal, on);
      EXPECT_EQ(s.get(*terminal), on);
      // Erasing has to come first: drawn after the new label, the old one in background colour
      // would wipe out pixels they share.
      const Log want = {"colour 1", at + std::string((*s.table)[old]), "colour 15",
                        at + std::string((*s.table)[on])};
      EXPECT_EQ(TakeLog(), want);
    }
  }
}

TEST_F(LabelsTest, SameValueRedrawsTheSameLabelExceptCarrierDetect) {
  terminal->SetAlphabet(amVaricode);
  terminal->SetNet(true);
  terminal->SetAfc(true);
  // All four switches are now on, so setting true again below repeats the value each one already
  // holds.
  terminal->receiver().SetDcd(true);
  const std::vector<uint8_t> before = Shown(*screen);
  TakeLog();

  terminal->receiver().SetDcd(true);
  EXPECT_TRUE(TakeLog().empty()) << "carrier detect draws only on a change";
  for (const SwitchCase& s : kSwitches) {
    if (std::string(s.name) == "dcd") continue;
    SCOPED_TRACE(s.name);
    s.set(*terminal, true);
    // Two colour changes and two texts make the four entries.
    EXPECT_EQ(TakeLog().size(), 4u) << "erased and drawn again";
    EXPECT_TRUE(s.get(*terminal));
  }
  EXPECT_EQ(Shown(*screen), before);
}

// At 8 pixels a character, "F1: ASCII" ends before column 352, and the three characters left over
// from the longer label fill columns 352 to 375. Going back to Varicode must then restore the
// whole screen exactly.
TEST_F(LabelsTest, F1TwiceLeavesNoStrayPixels) {
  terminal->SetAlphabet(amVaricode);
  const std::vector<uint8_t> varicode = Shown(*screen);
  terminal->SetAlphabet(amAscii);
  // "F1: ASCII" is three characters shorter: nothing of "ODE" may remain.
  for (int y = 400; y < 408; ++y)
    for (int x = 280 + 9 * 8; x < 280 + 12 * 8; ++x)
      ASSERT_EQ(screen->ShownColourAt(x, y), kColourBackground) << x << "," << y;
  terminal->SetAlphabet(amVaricode);
  EXPECT_EQ(Shown(*screen), varicode);
}

// White is set again before each label, so none relies on the colour the one before it left.
TEST_F(LabelsTest, FixedLabelsAreDrawnInWhiteAtTheirPlaces) {
  Panel(&graphics).DrawFixedLabels();
  const Log want = {"colour 15", "text 390,15 F5: TX OFF", "colour 15", "text 500,15 F6: cwid",
                    "colour 15", "text 280,30 F7: sound",  "colour 15", "text 500,30 F9: file",
                    "colour 15", "text 500,60 F10: quit"};
  EXPECT_EQ(TakeLog(), want);
  // The log proves only which calls were made. Drawing the last label alone on a second screen
  // with the same viewport and colours checks its pixels too, at panel row 60, which is screen row
  // 460.
  Framebuffer alone;
  alone.SetViewport(0, 400, 639, 479, false);
  alone.SetBkColor(kColourBackground);
  alone.SetColor(kColourText);
  alone.OutTextXY(500, 60, "F10: quit");
  for (int y = 460; y < 468; ++y)
    for (int x = 500; x < 500 + 9 * 8; ++x)
      ASSERT_EQ(screen->ShownColourAt(x, y), alone.ShownColourAt(x, y)) << x << "," << y;
}

}  // namespace
}  // namespace kavel
