// palette_test.cpp -- OKLab, the shade table's rules and the quantiser.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "tools/mkscene/cave.h"
#include "tools/mkscene/noise.h"
#include "tools/mkscene/palette.h"

namespace {

using namespace mkscene;

TEST(Oklab, MatchesReferenceValues) {
  struct Case {
    Rgb rgb;
    Lab lab;
  };
  // Published OKLab values of sRGB white, black and the primaries.
  const Case cases[] = {{{255, 255, 255}, {1.0f, 0.0f, 0.0f}},
                        {{0, 0, 0}, {0.0f, 0.0f, 0.0f}},
                        {{255, 0, 0}, {0.62796f, 0.22486f, 0.12585f}},
                        {{0, 255, 0}, {0.86644f, -0.23389f, 0.17950f}},
                        {{0, 0, 255}, {0.45201f, -0.03246f, -0.31153f}}};
  for (const Case& c : cases) {
    Lab lab = ToOklab(c.rgb);
    EXPECT_NEAR(lab.L, c.lab.L, 2e-3);
    EXPECT_NEAR(lab.a, c.lab.a, 2e-3);
    EXPECT_NEAR(lab.b, c.lab.b, 2e-3);
    EXPECT_EQ(FromOklab(lab), c.rgb);
  }
}

// The generated ramps and an unstructured palette (black first) must both give a
// table that obeys the rules.
std::array<Rgb, kColours> Scattered() {
  std::array<Rgb, kColours> scattered{};
  for (int c = 1; c < kColours; ++c) {
    scattered[c] = {static_cast<uint8_t>(Hash(c, 0, 0, 5)), static_cast<uint8_t>(Hash(c, 1, 0, 5)),
                    static_cast<uint8_t>(Hash(c, 2, 0, 5))};
  }
  return scattered;
}

TEST(ShadeTable, IdentityRowThenMonotoneDarkeningToNearBlack) {
  struct Case {
    const char* name;
    std::array<Rgb, kColours> palette;
    int darkest;  // no component of a row-31 colour may exceed this
  };
  // Without dark colours to fall on, the scattered palette's far shades can only be
  // as dark as the palette allows.
  const Case cases[] = {{"ramps", GenerateCave(kDefaultSeed).palette, 12}, {"scattered", Scattered(), 110}};
  for (const auto& [name, palette, darkest] : cases) {
    SCOPED_TRACE(name);
    auto shade = BuildShadeTable(palette);
    for (int c = 0; c < kColours; ++c) {
      EXPECT_EQ(shade[c], c) << "row 0 must be the identity";
      float previous = ToOklab(palette[c]).L;
      for (int r = 1; r < kShadeRows; ++r) {
        float L = ToOklab(palette[shade[r * kColours + c]]).L;
        EXPECT_LE(L, previous + 1e-6f) << "colour " << c << " row " << r;
        previous = L;
      }
      Rgb last = palette[shade[31 * kColours + c]];
      EXPECT_LE(std::max({last.r, last.g, last.b}), darkest) << "row 31 of colour " << c << " is not near black";
    }
  }
}

TEST(ShadeTable, RowsFollowTheDarkenedColour) {
  // On ramps the darkened colour is always close at hand: each row's pick must be near
  // the colour darkened by r/32, not merely darker.
  auto palette = GenerateCave(kDefaultSeed).palette;
  auto shade = BuildShadeTable(palette);
  for (int c = 1; c < kColours; ++c) {
    for (int r = 1; r < kShadeRows; ++r) {
      float f = 1.0f - r / 32.0f;
      Lab target = ToOklab(palette[c].r * f, palette[c].g * f, palette[c].b * f);
      // Ramp steps are coarser in OKLab near black, so allow more there.
      float tolerance = target.L > 0.3f ? 0.02f : 0.06f;
      EXPECT_LT(std::sqrt(Distance2(target, ToOklab(palette[shade[r * kColours + c]]))), tolerance)
          << "colour " << c << " row " << r;
    }
  }
}

TEST(Quantise, FindsTheCentresOfDistinctClusters) {
  const Rgb centres[] = {{200, 40, 40}, {40, 160, 60}, {50, 60, 200}, {230, 220, 120}, {90, 90, 90}};
  std::vector<WeightedColour> colours;
  for (const Rgb& c : centres) {
    for (int d = -3; d <= 3; ++d) {
      colours.push_back({ToOklab(c.r + d, c.g - d, c.b + d), 1.0 + (d & 1)});
    }
  }
  std::vector<Lab> found = Quantise(colours, 5);
  ASSERT_EQ(found.size(), 5u);
  for (const Rgb& c : centres) {
    float best = 1e9f;
    for (const Lab& f : found) best = std::min(best, Distance2(f, ToOklab(c)));
    EXPECT_LT(std::sqrt(best), 0.01f);
  }
  EXPECT_EQ(Quantise({{ToOklab(Rgb{1, 2, 3}), 4.0}}, 8).size(), 1u) << "one colour gives one centre";
}

}  // namespace
