// cave_test.cpp -- the default cave: files, determinism, seamless tiling, open air, start view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include "tests/tools/tools_support.h"
#include "tools/mkscene/cave.h"
#include "tools/mkscene/palette.h"
#include "tools/mkscene/scene.h"

namespace {

using namespace mkscene;

const Scene& Default() {
  static const Scene scene = GenerateCave(kDefaultSeed);
  return scene;
}

TEST(Cave, FilesHaveTheSceneSizesAndReadBack) {
  tools_test::ScratchDir dir;
  std::string error;
  ASSERT_TRUE(WriteScene(Default(), dir.str(), error)) << error;
  const size_t sizes[6] = {768, 8192, 65536, 65536, 65536, 65536};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(tools_test::ReadBytes(dir.file(kSceneFiles[i])), SceneFileBytes(Default(), i)) << kSceneFiles[i];
    EXPECT_EQ(SceneFileBytes(Default(), i).size(), sizes[i]) << kSceneFiles[i];
  }
  Scene back;
  ASSERT_TRUE(ReadScene(dir.str(), back, error)) << error;
  for (int i = 0; i < 6; ++i) EXPECT_EQ(SceneFileBytes(back, i), SceneFileBytes(Default(), i));
}

TEST(Cave, SameSeedSameBytesOtherSeedOtherCave) {
  Scene again = GenerateCave(kDefaultSeed), other = GenerateCave(kDefaultSeed + 1);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(SceneFileBytes(again, i), SceneFileBytes(Default(), i)) << kSceneFiles[i];
  EXPECT_NE(other.floorHeights, Default().floorHeights);
  EXPECT_NE(other.ceilingHeights, Default().ceilingHeights);
}

// Largest and mean absolute step of `value` between neighbours across the map's edges
// (column 255 to 0, row 255 to 0) and inside it.
struct Steps {
  double edgeMax = 0, edgeMean = 0, innerMax = 0, innerMean = 0;
};
Steps MeasureSteps(const std::function<double(int, int)>& value) {
  Steps s;
  double edgeSum = 0, innerSum = 0;
  int edgeCount = 0, innerCount = 0;
  for (int a = 0; a < kMapSide; ++a) {
    for (int b = 0; b < kMapSide; ++b) {
      double across = std::fabs(value(b + 1, a) - value(b, a)), down = std::fabs(value(a, b + 1) - value(a, b));
      bool edge = b == kMapSide - 1;
      for (double step : {across, down}) {
        if (edge) {
          s.edgeMax = std::max(s.edgeMax, step), edgeSum += step, ++edgeCount;
        } else {
          s.innerMax = std::max(s.innerMax, step), innerSum += step, ++innerCount;
        }
      }
    }
  }
  s.edgeMean = edgeSum / edgeCount;
  s.innerMean = innerSum / innerCount;
  return s;
}

TEST(Cave, NoSeamWhereTheMapRepeats) {
  const Scene& sc = Default();
  struct Case {
    const char* name;
    std::function<double(int, int)> value;
  };
  auto lightness = [&](const std::vector<uint8_t>& map) {
    return [&sc, &map](int x, int y) { return 100.0 * ToOklab(sc.palette[map[Cell(x, y)]]).L; };
  };
  const Case cases[] = {
      {"floor heights", [&](int x, int y) { return sc.floorAltitude(x, y); }},
      {"ceiling heights", [&](int x, int y) { return sc.ceilingAltitude(x, y); }},
      {"floor colours", lightness(sc.floorColours)},
      {"ceiling colours", lightness(sc.ceilingColours)},
  };
  for (const Case& c : cases) {
    Steps s = MeasureSteps(c.value);
    EXPECT_LE(s.edgeMax, s.innerMax) << c.name;
    // A seam would make steps across the edge typically larger, not just at worst.
    EXPECT_LT(s.edgeMean, 1.5 * s.innerMean + 0.5) << c.name << ": " << s.edgeMean << " vs " << s.innerMean;
  }
}

TEST(Cave, CamerasFlyInOpenAirAtAltitude160) {
  for (uint32_t seed : {kDefaultSeed, 2u, 1234u, 4000000000u}) {
    Scene sc = GenerateCave(seed);
    int open = 0;
    for (int y = 0; y < kMapSide; ++y)
      for (int x = 0; x < kMapSide; ++x) open += sc.floorAltitude(x, y) < 150 && sc.ceilingAltitude(x, y) > 175;
    EXPECT_GE(open, kMapCells * 70 / 100) << "seed " << seed << ": " << 100.0 * open / kMapCells << "% open";
  }
}

TEST(Cave, StartLooksDownAnOpenPassage) {
  const Scene& sc = Default();
  int eye = sc.floorAltitude(kStartColumn, kStartRow) + kStartHover;
  EXPECT_GE(sc.ceilingAltitude(kStartColumn, kStartRow), eye + 100);
  // Along the view (toward row 0 and on past it, the map repeating), a band of cells
  // in front of the eye stays clear of rock above and below it.
  for (int ahead = 0; ahead < 40; ++ahead) {
    for (int side = -3; side <= 3; ++side) {
      int x = kStartColumn + side, y = kStartRow - ahead;
      EXPECT_LT(sc.floorAltitude(x, y), eye - 40) << "cell " << x << "," << (y & 255);
      EXPECT_GT(sc.ceilingAltitude(x, y), eye + 60) << "cell " << x << "," << (y & 255);
    }
  }
}

TEST(Cave, PoolsLieFlatAtTheLowestFloor) {
  const Scene& sc = Default();
  int lowest = *std::min_element(sc.floorHeights.begin(), sc.floorHeights.end());
  int atLowest = 0, water = 0;
  for (int i = 0; i < kMapCells; ++i) {
    atLowest += sc.floorHeights[i] == lowest;
    water += sc.floorColours[i] / kRampLength == kWater;
  }
  EXPECT_GT(atLowest, kMapCells / 100) << "the lowest floor should form flat pools";
  EXPECT_GT(water, kMapCells / 100);
  for (int i = 0; i < kMapCells; ++i) {
    if (sc.floorColours[i] / kRampLength == kWater) {
      EXPECT_EQ(sc.floorHeights[i], lowest) << "water at cell " << i;
    }
  }
}

TEST(Cave, ColourMapsUseRealColoursAndTheCeilingIsDarker) {
  const Scene& sc = Default();
  EXPECT_EQ(sc.palette[0], (Rgb{0, 0, 0}));
  double floorL = 0, ceilingL = 0;  // summed over the open cave, where both are seen
  for (int i = 0; i < kMapCells; ++i) {
    ASSERT_NE(sc.floorColours[i], 0) << "colour 0 is the renderer's 'nothing hit'";
    ASSERT_NE(sc.ceilingColours[i], 0);
    if (sc.floorHeights[i] >= 150) continue;
    floorL += ToOklab(sc.palette[sc.floorColours[i]]).L;
    ceilingL += ToOklab(sc.palette[sc.ceilingColours[i]]).L;
  }
  EXPECT_LT(ceilingL, 0.9 * floorL);
}

TEST(Cave, PillarsStalagmitesAndStalactitesRiseFromTheOpenCave) {
  // Features are narrow: count cells that stand well above (floor) or hang well below
  // (ceiling) the average of the ring of cells 6 away, and places where floor and
  // ceiling come within 16 units of each other in a spot no wider than a pillar.
  const Scene& sc = Default();
  auto ring = [&](int x, int y, int r, auto&& value) {
    double sum = 0;
    const int d = r * 7 / 10;
    for (auto [dx, dy] : {std::pair{r, 0}, {-r, 0}, {0, r}, {0, -r}, {d, d}, {-d, d}, {d, -d}, {-d, -d}})
      sum += value(x + dx, y + dy);
    return sum / 8;
  };
  auto floorAt = [&](int x, int y) { return double(sc.floorAltitude(x, y)); };
  auto ceilingAt = [&](int x, int y) { return double(sc.ceilingAltitude(x, y)); };
  auto gapAt = [&](int x, int y) { return ceilingAt(x, y) - floorAt(x, y); };
  int spikesUp = 0, spikesDown = 0, pillars = 0;
  for (int y = 0; y < kMapSide; y += 2) {
    for (int x = 0; x < kMapSide; x += 2) {
      spikesUp += floorAt(x, y) > ring(x, y, 6, floorAt) + 40 && ring(x, y, 6, floorAt) < 120;
      spikesDown += ceilingAt(x, y) < ring(x, y, 6, ceilingAt) - 40 && ring(x, y, 6, ceilingAt) > 330;
      pillars += gapAt(x, y) <= 16 && ring(x, y, 11, gapAt) > 200;
    }
  }
  EXPECT_GT(spikesUp, 20);
  EXPECT_GT(spikesDown, 20);
  EXPECT_GT(pillars, 5);
}

}  // namespace
