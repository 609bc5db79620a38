// Received text as the operator sees it: phase samples through the whole chain into
// the real framebuffer, compared pixel by pixel with the code page 437 glyphs.
// With KAVEL_RX_SCREEN_DUMP set, the rendered screen is also written as a
// palette-index dump (one byte a pixel) for a look with an image tool.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/panel.h"
#include "console/scope.h"
#include "link/rings.h"
#include "platform/fonts.h"
#include "platform/framebuffer.h"
#include "receiver/receiver.h"
#include "tests/fakes/fakes.h"
#include "tests/receiver/phase_source.h"

namespace kavel {
namespace {

class ScreenTest : public ::testing::Test, public testing::TerminalFixture {
 protected:
  ScreenTest() {
    graphics.SetViewport(0, 400, 639, 479, false);
    graphics.SetBkColor(kColourBackground);
    terminal->scope().InitScope();
    terminal->transmitter().state_for_test().CrOnly = true;
    terminal->receiver().SetAlphabet(amVaricode);
  }

  // Receives text, then an unreadable code (eleven 1 bits) and a line end.
  void Receive(const std::string& text) {
    testing::PhaseSource source({.lead_in_samples = 6, .start_phase = 70, .noise_units = 16});
    source.Reversals(40);
    source.Bits(testing::VaricodeBits(testing::ShippedAlphabet(), text));
    source.Bits(std::vector<bool>(11, true));
    source.Bits({false, false});
    source.Bits(testing::VaricodeBits(testing::ShippedAlphabet(), "\r"));
    source.Reversals(8);
    for (uint8_t s : source.samples()) {
      terminal->link().rings().StoreRxSample(s);
      terminal->ProcessSample();
    }
  }

  // Whether the cell shows glyph c in the text colour over the background.
  bool CellShows(int row, int column, uint8_t c) const {
    const auto& glyph = kFont8x16[c];
    for (int y = 0; y < kCellHeight; ++y) {
      for (int x = 0; x < kCellWidth; ++x) {
        const bool lit = (glyph[y] & (0x80 >> x)) != 0;
        const int px = (column - 1) * kCellWidth + x;
        const int py = (row - 1) * kCellHeight + y;
        if (screen->ShownColourAt(px, py) != (lit ? kColourText : kColourBackground)) return false;
      }
    }
    return true;
  }

  void ExpectRow(int row, const std::string& text) const {
    for (int column = 1; column <= kTextColumns; ++column) {
      const uint8_t c = column <= static_cast<int>(text.size()) ? text[column - 1] : ' ';
      EXPECT_TRUE(CellShows(row, column, c)) << "row " << row << " column " << column;
    }
  }
};

TEST_F(ScreenTest, ReceivedLinesShowAsGlyphsInTheTextWindow) {
  const std::string line1 = "CQ CQ de KV7EL KV7EL pse K";
  const std::string line2 = "KV7EL de ON4XR: tnx fer call, rst 599 599";
  std::string line3 = "name Ana ";
  line3.push_back(static_cast<char>(127));
  Receive(line1 + "\r\n" + line2 + "\r\n" + line3 + "\r\n");
  ExpectRow(1, line1);
  ExpectRow(2, line2);
  ExpectRow(3, line3);
  ExpectRow(4, std::string(1, static_cast<char>(240)));
  ExpectRow(5, "");
  EXPECT_EQ(screen->CursorRow(), 5);
  EXPECT_EQ(screen->CursorColumn(), 1);
  // The scope's newest dot (a reversal) is at the bottom of the scope.
  EXPECT_EQ(screen->ShownColourAt(72 + 3, 400 + 72), kColourEcho);

  if (const char* path = std::getenv("KAVEL_RX_SCREEN_DUMP")) {
    if (FILE* out = std::fopen(path, "wb")) {
      for (int y = 0; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) std::fputc(screen->ShownColourAt(x, y), out);
      }
      std::fclose(out);
    }
  }
}

}  // namespace
}  // namespace kavel
