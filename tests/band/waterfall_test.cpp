// The waterfall picture: refused layouts, the pixel-to-hertz mapping a click uses, the
// colour map growing lighter throughout, a -10 dB station brighter than the noise,
// rows scrolling down, the scale's labels and the RX and TX markers.
#include "band/waterfall.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "band/spectrum.h"
#include "bench/psk_generator.h"

namespace kavel::band {
namespace {

LineGeometry GeometryOf(const Spectrum& s) { return {s.frequency(0), s.bin_hz(), s.bins()}; }

// CIE lightness L* (0..100) of an sRGB colour: what "perceptual" is measured by.
double Lightness(uint32_t rgb) {
  const auto linear = [](uint32_t c8) {
    const double c = c8 / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  const double y = 0.2126 * linear((rgb >> 16) & 255) + 0.7152 * linear((rgb >> 8) & 255) +
                   0.0722 * linear(rgb & 255);
  return y > 0.008856 ? 116 * std::cbrt(y) - 16 : 903.3 * y;
}

// Where the colour sits in the map (0..255), by the nearest entry.
int MapIndex(uint32_t rgb) {
  const auto& map = Waterfall::ColourMap();
  const auto distance = [&](uint32_t m) {
    const auto d = [&](int shift) {
      return static_cast<int>((m >> shift) & 255) - static_cast<int>((rgb >> shift) & 255);
    };
    return d(16) * d(16) + d(8) * d(8) + d(0) * d(0);
  };
  int best = 0;
  for (int i = 1; i < 256; ++i) {
    if (distance(map[i]) < distance(map[best])) best = i;
  }
  return best;
}

TEST(Waterfall, RefusesLayoutsOutOfRange) {
  Spectrum s;
  const WaterfallLayout bad[] = {{.width = 8},
                                 {.scale_height = 10},
                                 {.rows = 0},
                                 {.low_hz = 3000, .high_hz = 100},
                                 {.range_db = 0}};
  for (const auto& l : bad) EXPECT_THROW(Waterfall(l, GeometryOf(s)), std::invalid_argument);
  EXPECT_THROW(Waterfall({}, LineGeometry{100, 0, 700}), std::invalid_argument);
  EXPECT_THROW(Waterfall({}, LineGeometry{100, 4, 1}), std::invalid_argument);
}

TEST(Waterfall, ColumnsMapToHertzBothWays) {
  Spectrum s;
  Waterfall w({}, GeometryOf(s));
  const double hz_per_column = (3000.0 - 100.0) / 320;
  EXPECT_NEAR(w.HzAt(0), 100 + hz_per_column / 2, 1e-9);
  EXPECT_NEAR(w.HzAt(319), 3000 - hz_per_column / 2, 1e-9);
  for (int x = 0; x < 320; ++x) ASSERT_EQ(w.ColumnOf(w.HzAt(x)), x);
  for (double hz : {100.0, 300.0, 1003.2, 2699.9}) {
    // A click on the column showing a frequency reads back within half a column of it.
    EXPECT_LE(std::fabs(w.HzAt(w.ColumnOf(hz)) - hz), hz_per_column / 2 + 1e-9) << hz;
  }
  EXPECT_LT(w.ColumnOf(50), 0);
  EXPECT_GE(w.ColumnOf(3100), 320);
}

TEST(Waterfall, ColourMapGrowsLighterFromDarkToLight) {
  const auto& map = Waterfall::ColourMap();
  // Lightness rises evenly: never back by more than rounding, always up over 8 entries.
  for (int i = 1; i < 256; ++i) EXPECT_GE(Lightness(map[i]), Lightness(map[i - 1]) - 0.2) << i;
  for (int i = 8; i < 256; ++i) EXPECT_GT(Lightness(map[i]), Lightness(map[i - 8]) + 1.5) << i;
  EXPECT_LT(Lightness(map[0]), 20);
  EXPECT_GT(Lightness(map[255]), 85);
}

TEST(Waterfall, StationTenDecibelsUnderTheNoiseIsBrighterThanTheNoise) {
  bench::Varicode code;
  std::string error;
  ASSERT_TRUE(
      bench::LoadVaricode(std::string(KAVEL_SOURCE_DIR) + "/data/alphabet.dat", &code, &error));
  const bench::PskStation station{
      .freq_hz = 1500, .snr_db = -10, .text = "cq cq de test test test pse k"};
  const auto audio =
      bench::GenerateBand({station}, {.seconds = 6, .reference_hz = 3000, .seed = 4}, code);
  Spectrum s;
  Waterfall w({}, GeometryOf(s));
  std::vector<float> lines(s.lines_for(audio.size()) * s.bins()), floors(s.lines_for(audio.size()));
  const size_t n = s.process(audio, lines, floors);
  for (size_t i = 0; i < n; ++i)
    w.process(std::span(lines).subspan(i * s.bins(), s.bins()), floors[i]);
  // Over the newest 64 rows: the station's columns against columns of noise alone.
  const auto mean_index = [&](double from_hz, double to_hz) {
    double sum = 0;
    int count = 0;
    for (int y = 16; y < 16 + 64; ++y) {
      for (int x = w.ColumnOf(from_hz); x <= w.ColumnOf(to_hz); ++x) {
        sum += MapIndex(w.At(x, y));
        ++count;
      }
    }
    return sum / count;
  };
  const double noise = mean_index(2000, 2600);
  const double signal = mean_index(1490, 1510);
  EXPECT_LT(noise, 64) << "noise sits at the dark end";
  EXPECT_GT(signal, noise + 25) << signal << " against " << noise;
}

TEST(Waterfall, NewestLineAtTheTopAndRowsMoveDownAndOut) {
  Spectrum s;
  Waterfall w({.rows = 8}, GeometryOf(s));
  std::vector<float> quiet(s.bins(), 1.0f), tone(s.bins(), 1.0f);
  tone[static_cast<size_t>(std::lround(s.index_of(1000)))] = 1000.0f;
  const int x = w.ColumnOf(1000);
  w.process(tone, 1.0f);
  const uint32_t bright = w.At(x, 16);
  EXPECT_GT(MapIndex(bright), 200);
  for (int k = 1; k <= 3; ++k) {
    w.process(quiet, 1.0f);
    EXPECT_EQ(w.At(x, 16 + k), bright) << k;
    EXPECT_LT(MapIndex(w.At(x, 16)), 40);
  }
  // A wrong-sized line or a bad floor is a dark row, not a fault.
  w.process(std::span(tone).first(10), 1.0f);
  EXPECT_EQ(w.At(x, 16), Waterfall::ColourMap()[0]);
  w.process(tone, 0.0f);
  EXPECT_EQ(w.At(x, 16), Waterfall::ColourMap()[0]);
  EXPECT_EQ(w.At(x, 16 + 5), bright);
  // Down to the last row, and then out: its place takes the newest line.
  w.process(quiet, 1.0f);
  w.process(quiet, 1.0f);
  EXPECT_EQ(w.At(x, 16 + 7), bright) << "the last row";
  w.process(quiet, 1.0f);
  for (int y = 16; y < w.height(); ++y) EXPECT_NE(w.At(x, y), bright) << y;
  EXPECT_LT(MapIndex(w.At(x, 16)), 40);
}

TEST(Waterfall, ScaleLabelsThousandsAndMarkersShowRxAndTx) {
  Spectrum s;
  Waterfall w({}, GeometryOf(s));
  // "1000" centred over its tick, drawn with the 8x8 font.
  RgbImage expected(32, 8, Waterfall::kScaleBackground);
  expected.Text(0, 0, "1000", Waterfall::kScaleColour);
  const int left = w.ColumnOf(1000) - 16;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 32; ++x)
      ASSERT_EQ(w.At(left + x, y), expected.At(x, y)) << x << "," << y;
  }
  const auto count = [&](uint32_t colour) {
    int n = 0;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 320; ++x) n += w.At(x, y) == colour;
    }
    return n;
  };
  EXPECT_EQ(count(Waterfall::kRxColour), 0);
  w.SetMarkers(1000, 1500);
  EXPECT_EQ(w.At(w.ColumnOf(1000), 15), Waterfall::kRxColour);
  EXPECT_EQ(w.At(w.ColumnOf(1500), 15), Waterfall::kTxColour);
  EXPECT_GT(count(Waterfall::kTxColour), 0);
  w.SetMarkers(1000, std::nan(""));
  EXPECT_EQ(count(Waterfall::kTxColour), 0);
  EXPECT_GT(count(Waterfall::kRxColour), 0);

  Waterfall fresh({}, GeometryOf(s));
  w.reset();
  EXPECT_TRUE(std::ranges::equal(w.Picture().pixels(), fresh.Picture().pixels()));
}

}  // namespace
}  // namespace kavel::band
