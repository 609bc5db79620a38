// The side panel's change log: what a window that applies each change it takes shows
// is always the picture as drawn, however draws and scrolls interleave between takes,
// and a scroll is handed over as a move, not as rows to draw.
#include "platform/panel_change.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace kavel {
namespace {

constexpr int kHeight = 40;
constexpr PanelRows kBand{8, 30};

// A picture as one number a row: what each row shows.
using Rows = std::vector<int>;

// What a window does with a change: the scroll first, then the rows drawn.
void Apply(const PanelChange& change, const Rows& picture, Rows* shown) {
  if (change.whole) {
    *shown = picture;
    return;
  }
  const PanelRows band = change.scroll_band;
  for (int y = band.end - 1; y >= band.first + change.scrolled; --y) {
    (*shown)[static_cast<size_t>(y)] = (*shown)[static_cast<size_t>(y - change.scrolled)];
  }
  for (const PanelRows& rows : change.drawn) {
    for (int y = rows.first; y < rows.end; ++y) {
      (*shown)[static_cast<size_t>(y)] = picture[static_cast<size_t>(y)];
    }
  }
}

TEST(PanelChangeLog, WholeAtFirstThenOnlyWhatWasDrawnInRuns) {
  PanelChangeLog log(kHeight);
  PanelChange change;
  log.Take(&change);
  EXPECT_TRUE(change.whole) << "nothing has been shown yet";
  log.Take(&change);
  EXPECT_FALSE(change.whole);
  EXPECT_FALSE(log.Pending());
  EXPECT_TRUE(change.drawn.empty());

  log.Drew(3, 5);
  log.Drew(5, 6);  // touching: one run
  log.Drew(10, 11);
  log.Drew(-4, 1);  // cut at the edges
  log.Drew(38, 99);
  EXPECT_TRUE(log.Pending());
  log.Take(&change);
  EXPECT_EQ(change.drawn, (std::vector<PanelRows>{{0, 1}, {3, 6}, {10, 11}, {38, 40}}));
  EXPECT_EQ(change.scrolled, 0);

  log.DrewAll();
  log.Take(&change);
  EXPECT_TRUE(change.whole);
}

TEST(PanelChangeLog, AScrollIsAMoveWithItsNewRowsDrawn) {
  PanelChangeLog log(kHeight);
  PanelChange change;
  log.Take(&change);
  log.Drew(12, 13);  // inside the band: moves down with the scroll after it
  log.Scrolled(kBand, 1);
  log.Scrolled(kBand, 2);
  log.Take(&change);
  EXPECT_FALSE(change.whole);
  EXPECT_EQ(change.scroll_band, kBand);
  EXPECT_EQ(change.scrolled, 3);
  EXPECT_EQ(change.drawn, (std::vector<PanelRows>{{8, 11}, {15, 16}}));

  // As much as the band is tall: nothing left to move, the band is drawn.
  log.Scrolled(kBand, 10);
  log.Scrolled(kBand, 12);
  log.Take(&change);
  EXPECT_EQ(change.scrolled, 0);
  EXPECT_EQ(change.drawn, (std::vector<PanelRows>{kBand}));
}

TEST(PanelChangeLog, AWindowApplyingEachChangeShowsThePicture) {
  // Draws, scrolls of the band (now and then of another band) and takes at random;
  // after each take the window's copy must be the picture.
  std::mt19937 random(11);
  PanelChangeLog log(kHeight);
  Rows picture(kHeight, 0);
  Rows shown(kHeight, -1);
  int next = 1;
  PanelChange change;
  for (int step = 0; step < 4000; ++step) {
    const int what = static_cast<int>(random() % 10);
    if (what < 4) {
      const int first = static_cast<int>(random() % kHeight);
      const int end = std::min(kHeight, first + 1 + static_cast<int>(random() % 4));
      for (int y = first; y < end; ++y) picture[static_cast<size_t>(y)] = next++;
      log.Drew(first, end);
    } else if (what < 7) {
      const PanelRows band = random() % 8 == 0 ? PanelRows{2, 20} : kBand;
      const bool far = random() % 6 == 0;
      const int by = 1 + static_cast<int>(random() % (far ? 30 : 3));
      for (int y = band.end - 1; y >= band.first; --y) {
        picture[static_cast<size_t>(y)] =
            y - by >= band.first ? picture[static_cast<size_t>(y - by)] : next++;
      }
      log.Scrolled(band, by);
    } else {
      log.Take(&change);
      Apply(change, picture, &shown);
      ASSERT_EQ(shown, picture) << "at step " << step;
    }
  }
}

}  // namespace
}  // namespace kavel
