// projection_test.cpp -- the direction, distance-step and height-divide tables and the
// scalars, as start-up builds them, and rebuilding.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/system.h"
#include "tests/render/harness.h"

namespace {

using rendertest::TablesTest;

// Checks the tables and scalars that BuildProjectionTables leaves behind. The fixture has already
// built them for (200, 200, 140, 70) when a test body starts, so most tests only read them; the
// last two build again with other sizes. Distance ties the tables together: the steps in
// DeltaZTable add up to the distance at which each row of HeightDivideTable is projected.
TEST_F(TablesTest, PrintsFiveLinesWithTheUnreducedByteCount) {
  // The count works out as 140 * (1024 * 2 + 320 * 2 * 4) + 200 = 645320, with the 140 rows asked
  // for, not the 132 in DepthRows.
  EXPECT_EQ(console_.text(),
            "_3D_CALC: 645320 bytes allocated for tables\n"
            "_3D_CALC: Trigonometry ...\n"
            "_3D_CALC: Delta Z-Table ...\n"
            "_3D_CALC: Height-divide Table ...\n"
            "_3D_CALC: Shading ...\n");
}

TEST_F(TablesTest, ScalarsAfterStartUp) {
  EXPECT_EQ(DepthScale, 200);
  EXPECT_EQ(DeltaZCount, 200);
  EXPECT_EQ(DepthRows, 132);
  EXPECT_EQ(ShadeRows, 70);
  // 32 * 256 / 70, truncated. Seventy such steps make 8190, so the shade row, shade / 256, stays
  // at 31 or below.
  EXPECT_EQ(ShadeStep, 117);
  // Sums the steps of all 140 requested rows, not just DepthRows: 16 + 99 * 1 + 34 * 2 + 6 * 3 =
  // 201.
  EXPECT_EQ(FarDistance, 201);
}

TEST_F(TablesTest, TellingHeadings) {
  struct Row {
    int heading, cos, sin;
  };
  const Row rows[] = {{0, -1023, 0},   {804, -724, -723}, {1608, 0, -1023}, {2412, 723, -724}, {3216, 1023, 0},
                      {4020, 724, 723}, {4825, 0, 1023},   {5629, -723, 724}, {6432, -1023, 1}};
  for (const Row& r : rows) {
    EXPECT_EQ(CosTable[r.heading], r.cos) << "heading " << r.heading;
    EXPECT_EQ(SinTable[r.heading], r.sin) << "heading " << r.heading;
  }
}

// The single-precision angle steps are exact, so every entry is the extended-precision
// function of -pi' + i/1024 computed directly, truncated; none reaches 1024.
TEST_F(TablesTest, EveryHeadingIsTheTruncatedFunctionOfItsExactAngle) {
  // Single-precision pi is slightly too large, so the cosine at heading 0 falls just short of -1
  // and truncates to -1023; a long double pi would give -1024.
  const long double start = -static_cast<long double>(std::numbers::pi_v<float>);
  for (int i = 0; i < kHeadingCount; ++i) {
    const long double a = start + i / 1024.0L;
    ASSERT_EQ(CosTable[i], static_cast<int32_t>(std::truncl(std::cos(a) * 1024))) << "heading " << i;
    ASSERT_EQ(SinTable[i], static_cast<int32_t>(std::truncl(std::sin(a) * 1024))) << "heading " << i;
    ASSERT_LT(std::abs(CosTable[i]), 1024);
    ASSERT_LT(std::abs(SinTable[i]), 1024);
  }
}

TEST_F(TablesTest, DeltaZSteps) {
  struct Range {
    int first, last, value;
  };
  // Past entry 0, which is 16, entry j is 200 / (200 - j) truncated: 200 / 67 = 2 at 133, 200 / 66
  // = 3 at 134.
  const Range ranges[] = {{0, 0, 16}, {1, 99, 1}, {100, 133, 2}, {134, 149, 3}, {150, 159, 4},
                          {160, 166, 5}, {195, 195, 40}, {196, 196, 50}, {197, 197, 66}, {198, 198, 100}};
  for (const Range& r : ranges)
    for (int j = r.first; j <= r.last; ++j) EXPECT_EQ(DeltaZTable[j], r.value) << "entry " << j;
}

int Entry(int row, int m) { return HeightDivideTable[row * 1024 + m]; }

TEST_F(TablesTest, TellingHeightDivideEntries) {
  const int ms[] = {0, 256, 448, 511, 512, 513, 600, 1023};
  struct Row {
    int row;
    int values[8];
  };
  // An entry is 80 * ((512 - m) * 64 / d), the quotient truncated and held within 399 rows either
  // way. Row 1 lies at d = 17, so m = 600 gives -5632 / 17 = -331 and -331 * 80 = -26480.
  const Row rows[] = {
      {0, {31920, 31920, 31920, 5120, 0, -5120, -31920, -31920}},
      {1, {31920, 31920, 19200, 240, 0, -240, -26480, -31920}},
      {99, {22720, 11360, 2800, 0, 0, 0, -3840, -22720}},
      {131, {14720, 7360, 1840, 0, 0, 0, -2480, -14640}},
  };
  for (const Row& r : rows)
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Entry(r.row, ms[i]), r.values[i]) << "row " << r.row << " m " << ms[i];
}

// Row j is built for distance 1 + the distance steps before it; at 1 a difference of
// 7 units already leaves the screen.
TEST_F(TablesTest, EveryRowProjectsAtItsDistance) {
  int d = 1;
  for (int j = 0; j <= 138; ++j) {
    if (j == 100) {
      EXPECT_EQ(d, 116);
    } else if (j == 131) {
      EXPECT_EQ(d, 178);
    } else if (j == 138) {
      EXPECT_EQ(d, 196);
    }
    EXPECT_EQ(Entry(j, 512), 0) << "row " << j;
    EXPECT_EQ(Entry(j, 511), 80 * (64 / d)) << "row " << j;
    EXPECT_EQ(Entry(j, 513), -80 * (64 / d)) << "row " << j;
    EXPECT_EQ(Entry(j, 0), 80 * std::min(399, 32768 / d)) << "row " << j;
    // Added after the checks, because row j's own step only counts towards row j + 1.
    d += DeltaZTable[j];
  }
  EXPECT_EQ(Entry(0, 512 - 6), 30720);
  EXPECT_EQ(Entry(0, 512 - 7), 31920);
  EXPECT_EQ(Entry(0, 512 + 6), -30720);
  EXPECT_EQ(Entry(0, 512 + 7), -31920);
}

TEST_F(TablesTest, RebuildingFreesTheOldTablesAndForgetsTheColumnSteps) {
  // The fixture leaves kNoHeading here, so a real heading is needed to show that a rebuild resets
  // it.
  CachedHeading = 1608;
  // Far more builds than the extended memory could hold without freeing.
  for (int i = 0; i < 150; ++i) BuildProjectionTables(200, 200, 140, 70);
  EXPECT_EQ(CachedHeading, kNoHeading);
  EXPECT_EQ(DepthRows, 132);
  EXPECT_EQ(Entry(131, 1023), -14640);

  console_.clear();
  BuildProjectionTables(100, 100, 60, 30);
  EXPECT_EQ(console_.text().substr(0, console_.text().find('\n') + 1),
            "_3D_CALC: 276580 bytes allocated for tables\n");
  EXPECT_EQ(DepthRows, 52);
  EXPECT_EQ(ShadeStep, 273);
  EXPECT_EQ(DeltaZTable[0], 16);
  EXPECT_EQ(DeltaZTable[50], 2);
  // Again all 60 requested rows count, though DepthRows is 52.
  EXPECT_EQ(FarDistance, 16 + 49 * 1 + 10 * 2);
}

TEST_F(TablesTest, TooLittleMemoryEndsTheProgram) {
  // Drops the fixture's build messages, so the text searched below comes from the failing build.
  console_.clear();
  try {
    BuildProjectionTables(200, 200, 200000, 70);  // 400 MB of height-divide table
    FAIL() << "returned";
  } catch (const platform::ProgramExit& e) {
    EXPECT_EQ(e.status, 255);
  }
  EXPECT_NE(console_.text().find("ABNORMAL TERMINATION\r\n"), std::string::npos);
}

}  // namespace
