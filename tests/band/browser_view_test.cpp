// The browser panel: refused layouts, a station's line as frequency and newest text,
// the tuned station marked, clicks mapped to lines, and the frequency label.
#include "band/browser_view.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace kavel::band {
namespace {

// Whether the image holds exactly `text` in `colour` at (x, y), over the background bg.
bool ShowsText(const RgbImage& image, int x, int y, const std::string& text, uint32_t colour,
               uint32_t bg) {
  // The expected text is drawn by the same Text routine into its own image, 8 x 8 pixels a
  // character, so the comparison covers the background between the strokes as well as the glyphs.
  RgbImage expected(static_cast<int>(text.size()) * 8, 8, bg);
  expected.Text(0, 0, text, colour);
  for (int dy = 0; dy < 8; ++dy) {
    for (int dx = 0; dx < expected.width(); ++dx) {
      if (image.At(x + dx, y + dy) != expected.At(dx, dy)) return false;
    }
  }
  return true;
}

// Forty stations scrolled: the lines from the first asked for, clicks mapped to their
// place in the whole list, the cursor and selection marked, CQ and the operator's own
// callsign in their colours (the callsign winning), words only as whole words.
TEST(BrowserView, ScrolledListWithCursorSelectionAndCallsStandingOut) {
  BrowserView v;
  std::vector<BrowserLine> lines;
  for (int i = 0; i < 40; ++i) lines.push_back({500.0 + 50 * i, "rag " + std::to_string(i)});
  lines[20].text = "CQ CQ de DL1ABC";
  lines[21].text = "pa3xyz de DL1ABC cq?";
  lines[22].text = "QCQ xPA3XYZ";
  BrowserMarks marks;
  marks.first = 17;
  marks.cursor = 18;
  marks.select_from = 25;
  marks.select_to = 24;
  marks.callsign = "PA3XYZ";
  v.Draw(lines, -1, "40 stations, from 18", marks);
  const auto& img = v.image();
  const uint32_t bg = BrowserView::kBackground;
  auto row = [](int shown) { return 12 + 9 * shown; };
  EXPECT_EQ(v.first(), 17);
  EXPECT_TRUE(ShowsText(img, 0, row(0), "1350.0", BrowserView::kFrequencyColour, bg));
  EXPECT_EQ(v.LineAt(row(0)), 17);
  EXPECT_EQ(v.LineAt(row(22) + 4), 39);
  EXPECT_EQ(img.At(319, row(1)), BrowserView::kCursorColour) << "the cursor line is outlined";
  EXPECT_TRUE(ShowsText(img, 56, row(3), "CQ CQ de DL1ABC", BrowserView::kCqColour, bg));
  EXPECT_TRUE(ShowsText(img, 56, row(4), "pa3xyz de DL1ABC cq?", BrowserView::kCallsignColour, bg));
  EXPECT_TRUE(ShowsText(img, 56, row(5), "QCQ xPA3XYZ", BrowserView::kTextColour, bg));
  const uint32_t sel = BrowserView::kSelectionBackground;
  EXPECT_TRUE(ShowsText(img, 56, row(7), "rag 24", BrowserView::kTextColour, sel));
  EXPECT_TRUE(ShowsText(img, 56, row(8), "rag 25", BrowserView::kTextColour, sel));
  EXPECT_TRUE(ShowsText(img, 56, row(9), "rag 26", BrowserView::kTextColour, bg));
  EXPECT_EQ(LineForCopy(lines[20], v.text_columns()), "1500.0 CQ CQ de DL1ABC");

  marks.first = 99;  // past the end: the last line stays in view
  v.Draw(lines, -1, "", marks);
  EXPECT_EQ(v.first(), 39);
}

// The ON AIR mark sits in the heading's right end, beside a title that runs under it
// otherwise, and goes again with the next drawing without it.
TEST(BrowserView, BadgeStandsAtTheHeadingsRightUntilDrawnWithout) {
  BrowserView v;
  const std::vector<BrowserLine> lines = {{1000.0, "CQ"}};
  BrowserMarks marks;
  marks.badge = "ON AIR";
  v.Draw(lines, -1, "1 station", marks);
  const int x = 320 - (6 * 8 + 8) - 2;
  EXPECT_TRUE(ShowsText(v.image(), x + 4, 2, "ON AIR", BrowserView::kBadgeText,
                        BrowserView::kBadgeBackground));
  EXPECT_EQ(v.image().At(x, 1), BrowserView::kBadgeBackground);
  EXPECT_TRUE(ShowsText(v.image(), 0, 2, "1 station", BrowserView::kTitleColour,
                        BrowserView::kBackground));
  marks.badge.clear();
  v.Draw(lines, -1, "1 station", marks);
  for (int dx = 0; dx < 6 * 8 + 8; ++dx)
    EXPECT_EQ(v.image().At(x + dx, 1), BrowserView::kBackground) << dx;
}

TEST(BrowserView, RefusesLayoutsOutOfRange) {
  const BrowserLayout bad[] = {{.width = 40}, {.height = 10}, {.line_pitch = 7}, {.heading = -1}};
  for (const auto& l : bad) EXPECT_THROW(BrowserView{l}, std::invalid_argument);
}

TEST(BrowserView, DefaultHoldsTwentyThreeLinesOfFortyCharacters) {
  BrowserView v;
  EXPECT_EQ(v.capacity(), 23);
  // A row of 320 pixels is 40 characters of 8; the text starts at pixel 56, which leaves 7 for the
  // frequency and 33 for the text.
  EXPECT_EQ(v.text_columns(), 33);
}

TEST(BrowserView, EachLineShowsFrequencyAndNewestTextAtTheRight) {
  BrowserView v;
  const std::vector<BrowserLine> lines = {
      {1003.24, "cq cq de k1abc"},
      {2450.05, "this over is far longer than a line of the panel holds, so its tail shows"},
      {712.0, "two\r\nlines"}};
  v.Draw(lines, 2450.0, "3 stations");
  const auto& img = v.image();
  const uint32_t bg = BrowserView::kBackground;
  EXPECT_TRUE(ShowsText(img, 0, 2, "3 stations", BrowserView::kTitleColour, bg));
  const int y0 = 12 + 0, y1 = 12 + 9, y2 = 12 + 18;  // heading, then a line every 9 rows
  EXPECT_TRUE(ShowsText(img, 0, y0, "1003.2", BrowserView::kFrequencyColour, bg));
  EXPECT_TRUE(ShowsText(img, 56, y0, "cq cq de k1abc", BrowserView::kCqColour, bg))
      << "a CQ stands out";
  const uint32_t sel = BrowserView::kSelectedBackground;
  EXPECT_EQ(img.At(319, y1 + 8), sel) << "the tuned station's line is marked";
  EXPECT_TRUE(ShowsText(img, 0, y1, "2450.1", BrowserView::kFrequencyColour, sel));
  const std::string& long_text = lines[1].text;
  EXPECT_TRUE(ShowsText(img, 56, y1, long_text.substr(long_text.size() - 33),
                        BrowserView::kTextColour, sel));
  EXPECT_TRUE(ShowsText(img, 0, y2, " 712.0", BrowserView::kFrequencyColour, bg));
  EXPECT_TRUE(ShowsText(img, 56, y2, "two lines", BrowserView::kTextColour, bg));
  EXPECT_EQ(img.At(319, y0), bg);
}

TEST(BrowserView, ClicksFallOnTheLinesDrawn) {
  BrowserView v;
  const std::vector<BrowserLine> lines = {{500, "a"}, {900, "b"}};
  v.Draw(lines, 0, "");
  EXPECT_EQ(v.LineAt(0), -1);
  EXPECT_EQ(v.LineAt(11), -1);
  EXPECT_EQ(v.LineAt(12), 0);
  EXPECT_EQ(v.LineAt(20), 0);
  EXPECT_EQ(v.LineAt(21), 1);
  EXPECT_EQ(v.LineAt(30), -1);
  EXPECT_EQ(v.LineAt(224), -1);
  // More stations than room: only those that fit are drawn and clickable.
  std::vector<BrowserLine> many(40, BrowserLine{1000, "x"});
  v.Draw(many, 0, "");
  // With room for 23 lines the last, index 22, begins at row 210; row 219 is past it, though 17
  // stations remain undrawn.
  EXPECT_EQ(v.LineAt(12 + 22 * 9), 22);
  EXPECT_EQ(v.LineAt(12 + 23 * 9), -1);
}

TEST(BrowserView, TextAndFrequencyAsShown) {
  struct Case {
    const char* in;
    int columns;
    const char* shown;
  };
  // A run of line ends becomes one space before the tail is cut, so a closing newline uses up a
  // column: "end of line " cut to 4 gives "ine ".
  const Case tails[] = {{"hello", 10, "hello"},
                        {"hello world", 5, "world"},
                        {"a\r\n\r\nb", 5, "a b"},
                        {"end of line\n", 4, "ine "},
                        {"x", 0, ""},
                        {"\t\ttab", 3, "tab"}};
  for (const auto& c : tails) EXPECT_EQ(TailForDisplay(c.in, c.columns), c.shown) << c.in;
  struct Freq {
    double hz;
    const char* label;
  };
  // 1003.25 is exact in binary, so a half must round up here, where printf's usual half-to-even
  // would give 1003.2; -0.04 must also lose its minus sign.
  const Freq freqs[] = {{1003.25, "1003.3"},
                        {1000.0, "1000.0"},
                        {999.96, "1000.0"},
                        {-0.04, "0.0"},
                        {712.049, "712.0"}};
  for (const auto& f : freqs) EXPECT_EQ(FrequencyLabel(f.hz), f.label) << f.hz;
}

}  // namespace
}  // namespace kavel::band
