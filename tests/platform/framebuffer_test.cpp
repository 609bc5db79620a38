// The framebuffer against what the panel and the text window rely on: glyph pixels
// only, exact erasure by redrawing in the background colour, edges that cut, the
// teletype cursor and the scroll that leaves the panel alone. Also checks that the
// generated glyph tables are the CP437 sets.
#include "platform/framebuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "platform/fonts.h"

namespace kavel {
namespace {

using Pixels = std::vector<uint8_t>;
using Point = std::pair<int, int>;

Pixels Snapshot(const Framebuffer& fb) {
  Pixels p;
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) p.push_back(fb.PixelAt(x, y));
  return p;
}

std::set<Point> PixelsOf(const Framebuffer& fb, uint8_t colour) {
  std::set<Point> s;
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x)
      if (fb.PixelAt(x, y) == colour) s.insert({x, y});
  return s;
}

bool GlyphBit(const std::array<uint8_t, 8>& g, int row, int col) { return g[row] & (0x80 >> col); }

class FramebufferTest : public ::testing::Test {
 protected:
  // The panel as start-up sets it: origin at (0, 400), no clipping, blue background.
  void Panel() {
    fb->SetViewport(0, 400, 639, 479, false);
    fb->SetBkColor(1);
  }
  std::unique_ptr<Framebuffer> fb = std::make_unique<Framebuffer>();
};

TEST_F(FramebufferTest, BackgroundColourShowsOnNeverDrawnAndColourZeroPixels) {
  const uint64_t before = fb->Generation();
  Panel();
  EXPECT_GT(fb->Generation(), before) << "a new background must be presented";
  EXPECT_EQ(fb->ShownColourAt(0, 0), 1);
  EXPECT_EQ(fb->ShownColourAt(639, 479), 1);
  fb->WriteChar('A');  // the cell's non-glyph pixels are colour 0
  EXPECT_EQ(fb->PixelAt(0, 0), 0);
  EXPECT_EQ(fb->ShownColourAt(0, 0), 1);

  std::vector<uint32_t> rgb(kScreenWidth * kScreenHeight);
  fb->ShownRgb(rgb.data());
  EXPECT_EQ(rgb[0], kPalette[1]);
  fb->SetColor(15);
  fb->Line(5, 5, 5, 5);  // panel (5, 5) is screen (5, 405)
  fb->ShownRgb(rgb.data());
  EXPECT_EQ(rgb[405 * kScreenWidth + 5], 0xFFFFFFu);
}

// What a window sends after a frame: the changed rows alone, converted as the whole
// screen would be, and nothing else written.
TEST_F(FramebufferTest, OnlyRowsChangedSinceAGenerationAreConverted) {
  Panel();
  fb->WriteChar('A');
  const uint64_t shown = fb->Generation();
  std::vector<Framebuffer::RowRun> runs;
  std::vector<uint32_t> rgb(kScreenWidth * kScreenHeight, 0x123456);
  fb->ShownRgbChangedSince(shown, rgb.data(), &runs);
  EXPECT_TRUE(runs.empty());
  EXPECT_EQ(rgb, std::vector<uint32_t>(rgb.size(), 0x123456));

  fb->SetColor(14);
  fb->Line(10, 5, 20, 6);      // screen rows 405 and 406
  fb->Line(30, 70, 30, 70);    // screen row 470
  fb->WriteChar('A');          // the same glyph beside it: rows 0..15 change where 'A' has ink
  fb->Line(100, 70, 100, 70);  // the same pixel again: no change
  fb->Line(100, 70, 100, 70);
  fb->ShownRgbChangedSince(shown, rgb.data(), &runs);
  std::vector<uint32_t> whole(rgb.size());
  fb->ShownRgb(whole.data());
  std::vector<bool> in_run(kScreenHeight, false);
  for (size_t i = 0; i < runs.size(); ++i) {
    ASSERT_LT(runs[i].first, runs[i].end);
    if (i > 0) {
      EXPECT_GT(runs[i].first, runs[i - 1].end) << "runs are apart and top to bottom";
    }
    for (int y = runs[i].first; y < runs[i].end; ++y) in_run[y] = true;
  }
  for (int y = 0; y < kScreenHeight; ++y) {
    const auto row = [&](const std::vector<uint32_t>& v) {
      return std::vector<uint32_t>(v.begin() + y * kScreenWidth,
                                   v.begin() + (y + 1) * kScreenWidth);
    };
    // Row y of the second 'A' changed where its glyph row has ink.
    const bool drawn = y == 405 || y == 406 || y == 470 || (y < 16 && kFont8x16['A'][y] != 0);
    EXPECT_EQ(in_run[y], drawn) << "row " << y;
    if (in_run[y]) {
      EXPECT_EQ(row(rgb), row(whole)) << "row " << y;
    } else {
      EXPECT_EQ(row(rgb), std::vector<uint32_t>(kScreenWidth, 0x123456)) << "row " << y;
    }
  }

  // A new background colour shows on every row.
  const uint64_t before = fb->Generation();
  fb->SetBkColor(2);
  fb->ShownRgbChangedSince(before, rgb.data(), &runs);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].first, 0);
  EXPECT_EQ(runs[0].end, kScreenHeight);
  fb->ShownRgb(whole.data());
  EXPECT_EQ(rgb, whole);
}

TEST_F(FramebufferTest, TextPaintsOnlyGlyphPixelsAtTheViewportPosition) {
  Panel();
  // Something under the text that must survive around the glyphs.
  fb->SetColor(4);
  for (int y = 0; y < 8; ++y) fb->Line(270, y, 320, y);
  fb->SetColor(15);
  fb->OutTextXY(280, 0, "F1 A");
  const char text[] = "F1 A";
  for (int i = 0; i < 4; ++i) {
    const auto& glyph = kFont8x8[static_cast<uint8_t>(text[i])];
    for (int r = 0; r < 8; ++r) {
      for (int c = 0; c < 8; ++c) {
        SCOPED_TRACE(testing::Message() << "char " << i << " row " << r << " col " << c);
        EXPECT_EQ(fb->PixelAt(280 + 8 * i + c, 400 + r), GlyphBit(glyph, r, c) ? 15 : 4);
      }
    }
  }
  EXPECT_EQ(fb->PixelAt(279, 400), 4);
  EXPECT_EQ(fb->PixelAt(312, 400), 4);
  EXPECT_EQ(fb->PixelAt(280, 408), 0) << "nothing below the 8 rows";
}

TEST_F(FramebufferTest, RedrawingInTheBackgroundColourErasesExactly) {
  Panel();
  fb->SetColor(4);
  fb->Circle(72, 40, 28);
  fb->Circle(72, 40, 36);
  fb->SetColor(15);
  fb->Line(72, 11, 72, 69);
  const Pixels frame = Snapshot(*fb);
  // Labels of different lengths at one place, and a dot on the scope, drawn and erased.
  fb->SetColor(15);
  fb->OutTextXY(280, 0, "F1: VARICODE");
  fb->SetColor(1);
  fb->OutTextXY(280, 0, "F1: VARICODE");
  fb->SetColor(15);
  fb->OutTextXY(280, 0, "F1: ASCII");
  fb->SetColor(1);
  fb->OutTextXY(280, 0, "F1: ASCII");
  fb->SetColor(14);
  fb->Circle(60, 40, 3);
  fb->SetColor(1);
  fb->Circle(60, 40, 3);
  const Pixels after = Snapshot(*fb);
  for (size_t i = 0; i < frame.size(); ++i) {
    // Erased pixels hold colour 1, which shows the same as the never-drawn 0.
    const uint8_t was = frame[i] == 0 ? 1 : frame[i];
    const uint8_t now = after[i] == 0 ? 1 : after[i];
    ASSERT_EQ(now, was) << "stray pixel at " << i % kScreenWidth << "," << i / kScreenWidth;
  }
}

TEST_F(FramebufferTest, CirclesAreRoundSymmetricAndClosed) {
  constexpr int kRadii[] = {0, 1, 3, 28, 32, 36};
  for (int r : kRadii) {
    SCOPED_TRACE(testing::Message() << "radius " << r);
    Framebuffer f;
    f.SetColor(14);
    f.Circle(100, 100, r);
    const std::set<Point> ring = PixelsOf(f, 14);
    ASSERT_FALSE(ring.empty());
    for (const auto& [x, y] : ring) {
      const int dx = x - 100, dy = y - 100;
      EXPECT_LE(std::abs(std::hypot(dx, dy) - r), 0.75) << dx << "," << dy;
      // Aspect 1:1: the outline is the same under every reflection of the square.
      EXPECT_TRUE(ring.count({100 + dy, 100 + dx}) && ring.count({100 - dx, 100 + dy}) &&
                  ring.count({100 + dx, 100 - dy}));
      // Closed: every pixel touches at least two others of the outline.
      int neighbours = 0;
      for (int ny = -1; ny <= 1; ++ny)
        for (int nx = -1; nx <= 1; ++nx)
          if ((nx || ny) && ring.count({x + nx, y + ny})) ++neighbours;
      if (r > 0) {
        EXPECT_GE(neighbours, 2) << dx << "," << dy;
      }
    }
    EXPECT_TRUE(ring.count({100 + r, 100}) && ring.count({100, 100 - r}));
  }
}

TEST_F(FramebufferTest, LinesRunFromEndToEnd) {
  struct Case {
    int x1, y1, x2, y2;
  };
  constexpr Case kCases[] = {
      {72, 11, 72, 69}, {0, 0, 10, 3}, {10, 3, 0, 0}, {5, 20, 25, 0}, {7, 7, 7, 7}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2);
    Framebuffer f;
    f.SetColor(15);
    f.Line(c.x1, c.y1, c.x2, c.y2);
    const std::set<Point> line = PixelsOf(f, 15);
    const size_t longest = std::max(std::abs(c.x2 - c.x1), std::abs(c.y2 - c.y1)) + 1;
    EXPECT_EQ(line.size(), longest) << "one pixel a step along the longer axis";
    EXPECT_TRUE(line.count({c.x1, c.y1}) && line.count({c.x2, c.y2}));
  }
}

TEST_F(FramebufferTest, DrawingOffTheScreenIsCutAtTheEdges) {
  Panel();
  fb->SetColor(15);
  fb->OutTextXY(636, 76, "AB");           // half off the right and the bottom
  fb->OutTextXY(-4, -404, "W");           // off the top-left corner
  fb->OutTextXY(100000, 0, "long name");  // entirely off
  fb->Circle(0, 79, 50);
  fb->Circle(320, 40, 2000);
  fb->Line(-1000, -1400, 2000, 1600);  // the screen diagonal y = x, far beyond both ends
  EXPECT_EQ(fb->PixelAt(479, 479), 15) << "the diagonal reaches the bottom edge";
  EXPECT_EQ(fb->PixelAt(0, 0), 15);
  EXPECT_EQ(fb->PixelAt(50, 479), 15) << "the circle reaches the bottom edge";
}

TEST_F(FramebufferTest, ClippingViewportCutsAtItsRectangle) {
  fb->SetViewport(100, 100, 109, 109, true);
  fb->SetColor(15);
  fb->Line(-50, 5, 50, 5);
  const std::set<Point> line = PixelsOf(*fb, 15);
  EXPECT_EQ(line.size(), 10u);
  EXPECT_TRUE(line.count({100, 105}) && line.count({109, 105}));
}

TEST_F(FramebufferTest, WriteCharFillsTheWholeCellAndMovesRight) {
  fb->SetColor(4);
  for (int y = 16; y < 32; ++y) fb->Line(8, y, 15, y);  // cell at row 2, column 2
  fb->WriteChar(10);
  fb->WriteChar(' ');
  fb->WriteChar(240);
  EXPECT_EQ(fb->CursorColumn(), 3);
  EXPECT_EQ(fb->CursorRow(), 2);
  const auto& glyph = kFont8x16[240];
  for (int r = 0; r < 16; ++r) {
    for (int c = 0; c < 8; ++c) {
      SCOPED_TRACE(testing::Message() << "row " << r << " col " << c);
      EXPECT_EQ(fb->PixelAt(8 + c, 16 + r), (glyph[r] & (0x80 >> c)) ? 15 : 0);
    }
  }
}

TEST_F(FramebufferTest, CursorMovesLikeTheTeletype) {
  struct Case {
    int column, row;
    uint8_t c;
    int want_column, want_row;
  };
  constexpr Case kCases[] = {
      {40, 5, 13, 1, 5}, {40, 5, 10, 40, 6},  {40, 25, 10, 40, 25}, {40, 5, 8, 39, 5},
      {1, 5, 8, 1, 5},   {40, 5, 'x', 41, 5}, {79, 5, 'x', 80, 5},  {80, 25, 'x', 80, 25},
      {40, 5, 7, 40, 5}, {40, 5, 127, 41, 5},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(testing::Message() << "from " << k.column << "," << k.row << " char " << int(k.c));
    Framebuffer f;
    for (int i = 1; i < k.row; ++i) f.WriteChar(10);
    for (int i = 1; i < k.column; ++i) f.WriteChar(' ');
    ASSERT_EQ(f.CursorColumn(), k.column);
    f.WriteChar(k.c);
    EXPECT_EQ(f.CursorColumn(), k.want_column);
    EXPECT_EQ(f.CursorRow(), k.want_row);
  }
}

TEST_F(FramebufferTest, ScrollUpMovesTheTextWindowOnlyAndBlanksTheLastRow) {
  Panel();
  fb->WriteChar('A');  // row 1
  fb->WriteChar(13);
  fb->WriteChar(10);
  fb->WriteChar('B');  // row 2
  for (int i = 0; i < 23; ++i) fb->WriteChar(10);
  fb->WriteChar(13);
  fb->WriteChar('Z');  // row 25
  fb->SetColor(15);
  fb->OutTextXY(0, 0, "PANEL");
  const Pixels before = Snapshot(*fb);
  const int column = fb->CursorColumn(), row = fb->CursorRow();

  fb->ScrollUp();
  const Pixels after = Snapshot(*fb);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const uint8_t want = y >= 400   ? before[y * kScreenWidth + x]
                           : y >= 384 ? 0
                                      : before[(y + 16) * kScreenWidth + x];
      ASSERT_EQ(after[y * kScreenWidth + x], want) << x << "," << y;
    }
  }
  EXPECT_EQ(fb->CursorColumn(), column);
  EXPECT_EQ(fb->CursorRow(), row);
}

TEST(FontTables, AreTheCp437Sets) {
  // Space is blank, the full block full, the box-drawing bar one full row, in both sets.
  for (int r = 0; r < 8; ++r) {
    EXPECT_EQ(kFont8x8[' '][r], 0);
    EXPECT_EQ(kFont8x8[219][r], 0xFF);
  }
  for (int r = 0; r < 16; ++r) {
    EXPECT_EQ(kFont8x16[' '][r], 0);
    EXPECT_EQ(kFont8x16[219][r], 0xFF);
  }
  EXPECT_EQ(std::count(kFont8x8[196].begin(), kFont8x8[196].end(), 0xFF), 1);
  EXPECT_EQ(std::count(kFont8x16[196].begin(), kFont8x16[196].end(), 0xFF), 1);
  // 240, the mark of an unreadable character, is three bars; 127 the house is drawn.
  auto bars = [](const auto& glyph) {
    int n = 0;
    for (size_t r = 0; r < glyph.size(); ++r)
      if (glyph[r] != 0 && (r == 0 || glyph[r - 1] == 0)) ++n;
    return n;
  };
  EXPECT_EQ(bars(kFont8x8[240]), 3);
  EXPECT_EQ(bars(kFont8x16[240]), 3);
  for (int c = 33; c < 256; ++c) {
    if (c == 255) continue;  // the non-breaking space
    SCOPED_TRACE(c);
    EXPECT_NE(kFont8x8[c], (std::array<uint8_t, 8>{})) << "printable code without glyph";
    EXPECT_NE(kFont8x16[c], (std::array<uint8_t, 16>{}));
  }
}

}  // namespace
}  // namespace kavel
