// render_test.cpp -- the frame renderer and the column rasteriser: byte-for-byte
// agreement with the plain reference over many poses, the pictures of the telling
// cases, the column-step cache, the map's wrap and out-of-range altitudes.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/world.h"
#include "display/vga.h"
#include "platform/platform.h"
#include "render/lowvox.h"
#include "tests/render/harness.h"
#include "tests/render/reference.h"
#include "tests/render/scene_fixture.h"

namespace {

using fixture::kUnwritten;
using fixture::Shade;

ViewPoseRecord Pose(int32_t x, int32_t y, int32_t z, int32_t heading) { return {x, y, z, heading}; }

std::string Describe(const ViewPoseRecord& p) {
  std::ostringstream s;
  s << "pose x " << p.x << " y " << p.y << " z " << p.z << " heading " << p.heading;
  return s.str();
}

// "" when the two sets of planes agree, else the first differing pixel.
std::string Difference(const reference::Planes& want, const uint8_t* const got[4], int32_t drawOffset) {
  for (int p = 0; p < 4; ++p) {
    for (int o = 0; o < reference::kPlaneBytes; ++o) {
      if (want[p][o] == got[p][o]) continue;
      std::ostringstream s;
      const int inPage = o - drawOffset;
      s << "plane " << p << " offset " << o << " (column " << (inPage % 80) * 4 + p << " row " << inPage / 80
        << "): want " << int{want[p][o]} << " got " << int{got[p][o]};
      return s.str();
    }
  }
  return "";
}

std::string Difference(const reference::Planes& want, const reference::Planes& got, int32_t drawOffset = 0) {
  const uint8_t* planes[4] = {got[0].data(), got[1].data(), got[2].data(), got[3].data()};
  return Difference(want, planes, drawOffset);
}

class RenderTest : public rendertest::TablesTest {
 protected:
  void SetUp() override {
    TablesTest::SetUp();
    fixture::MakeHillsScene();
  }
  void TearDown() override {
    ColumnTarget = nullptr;
    TablesTest::TearDown();
  }

  reference::Planes Reference(const ViewPoseRecord& pose, int32_t drawOffset = 0) {
    reference::Planes planes = reference::MakePlanes(kUnwritten);
    reference::RenderView(planes, pose, drawOffset);
    return planes;
  }

  // The view drawn by DrawColumn into plain planes, with the reference's column steps
  // (and their directions, for DrawColumns).
  reference::Planes Rasterise(const ViewPoseRecord& pose, int32_t drawOffset = 0) {
    ViewPose = pose;
    const reference::Steps steps = reference::ColumnSteps(pose);
    std::copy(steps.x.begin(), steps.x.end(), ColumnStepX);
    std::copy(steps.y.begin(), steps.y.end(), ColumnStepY);
    for (int c = 0; c < 320; ++c) SetColumnDirection(c, steps.ux[c], steps.uy[c]);
    reference::Planes planes = reference::MakePlanes(kUnwritten);
    for (int c = 0; c < 320; ++c) {
      ColumnTarget = planes[c & 3].data() + drawOffset;
      DrawColumn(c, c * DepthRows);
    }
    ColumnTarget = nullptr;
    return planes;
  }

  // The view DrawColumns draws in groups of 16 into plain planes, from the column steps
  // and directions already set; `polls`, when given, gets the interrupt points of each group.
  reference::Planes DrawGroups(std::vector<uint64_t>* polls = nullptr) {
    reference::Planes got = reference::MakePlanes(kUnwritten);
    BeginView();
    for (int p = 0; p < 4; ++p) {
      ColumnTarget = got[p].data();
      for (int c = p; c < 320; c += 64) {
        const uint64_t before = machine().points();
        DrawColumns(c, 16);
        if (polls) polls->push_back(machine().points() - before);
      }
    }
    ColumnTarget = nullptr;
    return got;
  }

  // Pixel (x, y) of page 0.
  static uint8_t Pixel(const reference::Planes& planes, int x, int y) { return planes[x & 3][80 * y + x / 4]; }
};

// Poses over the whole range the renderer can meet: any position (near the map's edges
// and near the ends of the 32-bit range too), any heading, altitudes inside the map,
// just outside it and far away.
std::vector<ViewPoseRecord> ManyPoses(int count, uint32_t seed) {
  std::mt19937 rng(seed);
  auto any = [&] { return static_cast<int32_t>(rng()); };
  auto in = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  std::vector<ViewPoseRecord> poses;
  for (int i = 0; i < count; ++i) {
    int32_t x, y, z;
    switch (i % 4) {
      case 0: x = in(0, 262143); y = in(0, 262143); break;
      case 1: x = in(-3000, 3000); y = in(262144 - 3000, 262144 + 3000); break;
      case 2: x = INT32_MAX - in(0, 5000); y = INT32_MIN + in(0, 5000); break;
      default: x = any(); y = any(); break;
    }
    switch (i % 5) {
      case 0: case 1: case 2: z = in(0, 512); break;
      case 3: z = in(-400, 900); break;
      default: z = i % 2 ? any() : in(-3000, 3000); break;
    }
    poses.push_back(Pose(x, y, z, in(0, 6432)));
  }
  return poses;
}

// The scenes the agreement is checked on: smooth hills, rubble (long jagged spans and
// walls everywhere) and, when the build has made it, the default cave.
struct Scene {
  const char* name;
  bool (*make)();
};
const Scene kScenes[] = {
    {"hills", [] { fixture::MakeHillsScene(); return true; }},
    {"rubble", [] { fixture::MakeRubbleScene(7); return true; }},
    {"default", [] { return fixture::LoadDefaultScene(GROTTO_DATA_DIR); }},
};

TEST_F(RenderTest, RasteriserMatchesTheReferenceOverManyPoses) {
  uint32_t seed = 1;
  for (const Scene& scene : kScenes) {
    if (!scene.make()) continue;
    for (const ViewPoseRecord& pose : ManyPoses(120, seed++)) {
      const reference::Planes want = Reference(pose);
      ASSERT_EQ(Difference(want, Rasterise(pose)), "") << scene.name << " " << Describe(pose);
    }
    for (int32_t z : {0, 512, -1, 513, 767, 768, 1023, 1024, INT32_MAX, INT32_MIN}) {
      const ViewPoseRecord pose = Pose(100000, 200000, z, 5000);
      ASSERT_EQ(Difference(Reference(pose), Rasterise(pose)), "") << scene.name << " " << Describe(pose);
    }
  }
}

TEST_F(RenderTest, RasteriserFillsEveryRowOfTheColumnAndNothingElse) {
  const ViewPoseRecord pose = Pose(131072, 261120, 160, 1608);
  const reference::Planes planes = Rasterise(pose, 32000);
  for (int p = 0; p < 4; ++p) {
    for (int o = 0; o < reference::kPlaneBytes; ++o) {
      const bool inPage = o >= 32000 && o < 64000;
      ASSERT_EQ(planes[p][o] != kUnwritten, inPage) << "plane " << p << " offset " << o;
    }
  }
}

TEST_F(RenderTest, SpanFillerWritesEveryRowFromFirstToLastIncluded) {
  struct Span {
    int32_t first, last;
    std::vector<int32_t> written;
  };
  const Span spans[] = {{5, 5, {5}}, {5, 84, {5}}, {5, 85, {5, 85}}, {79, 31999, {}}, {0, 31920, {}}};
  for (const Span& s : spans) {
    std::vector<uint8_t> page(32000, kUnwritten);
    ColumnTarget = page.data();
    FillSpan(s.first, s.last, 42);
    std::vector<int32_t> written;
    for (int32_t o = 0; o < 32000; ++o)
      if (page[o] != kUnwritten) written.push_back(o);
    std::vector<int32_t> want = s.written;
    if (want.empty())
      for (int32_t o = s.first; o <= s.last; o += 80) want.push_back(o);
    EXPECT_EQ(written, want) << "span " << s.first << ".." << s.last;
  }
}

// Without a direct plane the rasteriser stores byte by byte through the platform.
TEST_F(RenderTest, RasteriserStoresThroughThePlatformWithoutAPlane) {
  const ViewPoseRecord pose = Pose(-5000, 70000, 200, 3000);
  const reference::Planes want = Reference(pose);
  Rasterise(pose);  // sets ViewPose and the column steps
  constexpr uint32_t kAddress = 0x20000;  // plain conventional memory
  uint8_t* memory = platform::Linear(kAddress, 32000);
  ASSERT_NE(memory, nullptr);
  std::memset(memory, kUnwritten, 32000);
  ColumnTarget = nullptr;
  ColumnPageAddress = kAddress;
  for (int c = 0; c < 320; c += 4) DrawColumn(c, c * DepthRows);
  EXPECT_EQ(std::memcmp(memory, want[0].data(), 32000), 0);
}

// A flat floor at 0 and ceiling at 512 seen from 128: the floor reaches up to row 246
// and the ceiling down to row 62 by the last depth row; between them colour 0.
TEST_F(RenderTest, FlatFloorAndCeilingLeaveTheGapBlack) {
  constexpr uint8_t kFloor = 10, kCeiling = 20;
  fixture::MakeFlatScene(0, 0, kFloor, kCeiling);
  auto shadeOf = [](uint8_t colour, uint8_t v) {
    for (int r = 0; r < 32; ++r)
      if (Shade(r, colour) == v) return true;
    return false;
  };
  for (int32_t heading : {0, 1608, 3300, 6432}) {
    const reference::Planes planes = Rasterise(Pose(-77777, 123456, 128, heading));
    for (int x = 0; x < 320; ++x) {
      for (int y = 0; y < 400; ++y) {
        const uint8_t v = Pixel(planes, x, y);
        if (y < 62) {
          ASSERT_TRUE(shadeOf(kCeiling, v)) << "x " << x << " y " << y << " " << int{v};
        } else if (y <= 246) {
          ASSERT_EQ(v, 0) << "x " << x << " y " << y;
        } else {
          ASSERT_TRUE(shadeOf(kFloor, v)) << "x " << x << " y " << y << " " << int{v};
        }
      }
    }
  }
}

// The eye on a flat floor: the first depth row's floor span runs from the centre row to
// the bottom in the unshaded colour; the final fill of the gap takes the centre row.
TEST_F(RenderTest, EyeAtFloorLevelSeesTheFloorFromTheCentreRowDown) {
  constexpr uint8_t kFloor = 33;
  fixture::MakeFlatScene(100, 0, kFloor, 44);
  const reference::Planes planes = Rasterise(Pose(5000, 5000, 100, 700));
  for (int x = 0; x < 320; ++x) {
    EXPECT_EQ(Pixel(planes, x, 200), 0) << "x " << x;
    for (int y = 201; y < 400; ++y) ASSERT_EQ(Pixel(planes, x, y), Shade(0, kFloor)) << "x " << x << " y " << y;
  }
}

// The first depth row projects at distance 1: an eye 7 units below the floor gets the
// whole column in that floor's colour at once. The column is then closed, and its one
// open row keeps being repainted: the ceiling, far above, has the last word at row 0.
TEST_F(RenderTest, EyeBelowTheFloorFillsTheColumnAtTheFirstDepthRow) {
  constexpr uint8_t kFloor = 50, kCeiling = 60;
  fixture::MakeFlatScene(57, 0, kFloor, kCeiling);
  const reference::Planes planes = Rasterise(Pose(5000, 5000, 50, 2000));
  for (int x = 0; x < 320; ++x) {
    EXPECT_EQ(Pixel(planes, x, 0), Shade(31, kCeiling)) << "x " << x;
    for (int y = 1; y < 400; ++y) ASSERT_EQ(Pixel(planes, x, y), Shade(0, kFloor)) << "x " << x << " y " << y;
  }
}

// A ceiling 43 units below the eye projects below row 400 at the first depth row and is
// skipped there; it is drawn from the second (row 361) and the floor meets it later.
TEST_F(RenderTest, CeilingBelowTheScreenIsSkippedAtThatDepthRow) {
  constexpr uint8_t kFloor = 70, kCeiling = 80;
  fixture::MakeFlatScene(0, 255, kFloor, kCeiling);
  const reference::Planes planes = Rasterise(Pose(1 << 20, 3 << 20, 300, 4000));
  for (int x = 0; x < 320; ++x) {
    for (int y = 0; y <= 360; ++y) ASSERT_EQ(Pixel(planes, x, y), Shade(0, kCeiling)) << "x " << x << " y " << y;
    EXPECT_EQ(Pixel(planes, x, 361), Shade(31, kFloor)) << "x " << x;
    for (int y = 362; y < 400; ++y) {
      const uint8_t v = Pixel(planes, x, y);
      ASSERT_TRUE(v != Shade(0, kCeiling) && v != 0) << "x " << x << " y " << y;
    }
  }
}

// The same place, named by positions that differ by whole turns of the map or of the
// 32-bit range, gives the same picture; so does a scene moved by half the map with the
// eye moved along, which puts the map's edge in a different part of the view.
TEST_F(RenderTest, TheMapWrapsWithoutASeam) {
  struct Same {
    ViewPoseRecord a, b;
  };
  const Same cases[] = {
      {Pose(-1, 1000, 200, 0), Pose(262143, 1000, 200, 0)},
      {Pose(1000, -1, 200, 1608), Pose(1000, 262143, 200, 1608)},
      {Pose(-300, -200, 150, 5000), Pose(262144 * 3 - 300, 262144 * 5 - 200, 150, 5000)},
      {Pose(INT32_MAX, INT32_MAX, 150, 2500), Pose(262143, 262143, 150, 2500)},
      {Pose(INT32_MIN + 7, INT32_MIN, 150, 6000), Pose(7, 0, 150, 6000)},
  };
  for (const Same& s : cases) EXPECT_EQ(Difference(Rasterise(s.a), Rasterise(s.b)), "") << Describe(s.a);

  for (const ViewPoseRecord& nearEdge :
       {Pose(-1, 262143, 180, 900), Pose(262143, 0, 180, 4000), Pose(-40000, 40000, 180, 2600)}) {
    const reference::Planes before = Rasterise(nearEdge);
    fixture::RollMaps(128, 128);
    const ViewPoseRecord moved = Pose(nearEdge.x + 128 * 1024, nearEdge.y + 128 * 1024, nearEdge.z, nearEdge.heading);
    EXPECT_EQ(Difference(before, Rasterise(moved)), "") << Describe(nearEdge);
    fixture::RollMaps(128, 128);
  }
}

// Far above or below the map the eye sees what the nearest altitude whose height indices
// are all clamped sees.
TEST_F(RenderTest, AltitudesBeyondTheTablesSeeTheClampedView) {
  const ViewPoseRecord high = Pose(90000, 30000, 1023, 3333);
  const ViewPoseRecord low = Pose(90000, 30000, -511, 3333);
  const reference::Planes highView = Rasterise(high), lowView = Rasterise(low);
  for (int32_t z : {1024, 5000, 1 << 30, INT32_MAX}) {
    ViewPoseRecord p = high;
    p.z = z;
    EXPECT_EQ(Difference(highView, Rasterise(p)), "") << z;
  }
  for (int32_t z : {-512, -5000, -(1 << 30), INT32_MIN}) {
    ViewPoseRecord p = low;
    p.z = z;
    EXPECT_EQ(Difference(lowView, Rasterise(p)), "") << z;
  }
}

// Groups of any size draw the same bytes as single columns.
TEST_F(RenderTest, ColumnGroupsMatchTheReference) {
  fixture::MakeRubbleScene(3);
  const ViewPoseRecord pose = Pose(77000, -9000, 230, 6000);
  const reference::Planes want = Reference(pose);
  Rasterise(pose);  // sets ViewPose and the column steps
  reference::Planes got = reference::MakePlanes(kUnwritten);
  BeginView();
  for (int p = 0; p < 4; ++p) {
    ColumnTarget = got[p].data();
    int c = p;
    for (int count : {1, 16, 5, 16, 2, 15, 16, 9}) {  // 80 columns of the plane
      DrawColumns(c, count);
      c += 4 * count;
    }
  }
  EXPECT_EQ(Difference(want, got), "");
}

// The march of a group begins at the first depth row that changes one of its columns,
// and may find none: every column still polls once and draws the reference's bytes.
// With a short march, far above the cave nothing shows at all (the whole view is the
// gap's colour); far below it the floor's underside fills the view from the first row;
// inside it the near rows show nothing and the far ones do.
TEST_F(RenderTest, EveryColumnPollsOnceWhereverItsMarchBegins) {
  BuildProjectionTables(100, 100, 60, 30);
  fixture::MakeFlatScene(40, 200, 10, 20);
  struct Case {
    int32_t z;
    bool blank;
  };
  for (const Case& k : {Case{100000, true}, Case{-100000, false}, Case{128, false}, Case{45, false}}) {
    const ViewPoseRecord pose = Pose(5000, 7000, k.z, 900);
    const reference::Planes want = Reference(pose);
    Rasterise(pose);  // sets ViewPose and the column steps
    std::vector<uint64_t> polls;
    const reference::Planes got = DrawGroups(&polls);
    EXPECT_EQ(polls, std::vector<uint64_t>(20, 16)) << "altitude " << k.z;
    EXPECT_EQ(Difference(want, got), "") << "altitude " << k.z;
    bool blank = true;
    for (int p = 0; p < 4; ++p) {
      blank = blank && std::all_of(got[p].begin(), got[p].begin() + 32000, [](uint8_t v) { return v == 0; });
    }
    EXPECT_EQ(blank, k.blank) << "altitude " << k.z;
  }
}

// Directions of any length, those too long for 16-bit products among them: the groups
// draw what single columns draw from the same steps.
TEST_F(RenderTest, ColumnGroupsFollowDirectionsOfAnyLength) {
  fixture::MakeRubbleScene(5);
  ViewPose = Pose(123456, 654321, 200, 0);
  for (int32_t scale : {1, 20, 40, 1000}) {
    for (int c = 0; c < 320; ++c) {
      const int32_t ux = (c - 160) * 7 * scale, uy = (1000 - 3 * c) * scale;  // |u| up to ~2^20
      for (int32_t j = 0; j < DepthRows; ++j) {
        ColumnStepX[c * DepthRows + j] = DeltaZTable[j] * ux;
        ColumnStepY[c * DepthRows + j] = DeltaZTable[j] * uy;
      }
      SetColumnDirection(c, ux, uy);
    }
    reference::Planes want = reference::MakePlanes(kUnwritten);
    for (int c = 0; c < 320; ++c) {
      ColumnTarget = want[c & 3].data();
      DrawColumn(c, c * DepthRows);
    }
    EXPECT_EQ(Difference(want, DrawGroups()), "") << "scale " << scale;
  }
}

// Other table sizes, including a march too deep for the rasteriser's own tables and one
// whose rays reach past 2^15 unit steps (too far for 16-bit products).
TEST_F(RenderTest, OtherProjectionsMatchTheReference) {
  struct Build {
    int32_t depthScale, deltaZCount, depthRows, shadeRows;
  };
  for (const Build& b : {Build{100, 100, 60, 30}, Build{300, 300, 280, 100}, Build{30000, 264, 264, 100},
                        Build{200, 200, 140, 70}}) {
    BuildProjectionTables(b.depthScale, b.deltaZCount, b.depthRows, b.shadeRows);
    for (const ViewPoseRecord& pose : ManyPoses(12, static_cast<uint32_t>(b.depthRows))) {
      const reference::Planes want = Reference(pose);
      ASSERT_EQ(Difference(want, Rasterise(pose)), "") << "depth rows " << b.depthRows << " " << Describe(pose);
      ASSERT_EQ(Difference(want, DrawGroups()), "") << "depth rows " << b.depthRows << " " << Describe(pose);
    }
  }
}

// --- RenderView through the machine's adapter ---------------------------------------------

class RenderViewTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    SetGraphicsMode();
  }
  void SetDrawPage(int32_t offset) {
    PlayerState.drawOffset = offset;
    PlayerState.drawPage = static_cast<int32_t>(kWindowStart) + offset;
  }
  void MarkAllPlanes() {
    for (int p = 0; p < 4; ++p) std::memset(machine().vga().plane(p), kUnwritten, reference::kPlaneBytes);
  }
  std::string DifferenceFromMachine(const reference::Planes& want, int32_t drawOffset) {
    const uint8_t* planes[4];
    for (int p = 0; p < 4; ++p) planes[p] = machine().vga().plane(p);
    return Difference(want, planes, drawOffset);
  }
  static std::vector<int32_t> Steps(const int32_t* table) { return {table, table + 320 * DepthRows}; }
};

TEST_F(RenderViewTest, DrawsTheReferenceViewIntoTheDrawPageOfEachPlane) {
  int i = 0;
  uint32_t seed = 100;
  for (const Scene& scene : kScenes) {
    if (!scene.make()) continue;
    for (const ViewPoseRecord& pose : ManyPoses(40, seed++)) {
      const int32_t offset = i++ % 2 ? kPageBytes : 0;
      MarkAllPlanes();
      SetDrawPage(offset);
      ViewPose = pose;
      RenderView();
      ASSERT_EQ(DifferenceFromMachine(Reference(pose, offset), offset), "") << scene.name << " " << Describe(pose);
      const reference::Steps steps = reference::ColumnSteps(pose);
      ASSERT_EQ(Steps(ColumnStepX), steps.x) << Describe(pose);
      ASSERT_EQ(Steps(ColumnStepY), steps.y) << Describe(pose);
      EXPECT_EQ(CachedHeading, pose.heading);
      EXPECT_EQ(machine().vga().mapMask(), 0x08);
    }
  }
}

TEST_F(RenderViewTest, RefillsTheColumnStepsOnlyForANewHeading) {
  SetDrawPage(0);
  ViewPose = Pose(131072, 261120, 160, 1608);
  RenderView();
  ASSERT_EQ(Steps(ColumnStepX), reference::ColumnSteps(ViewPose).x);

  // Moving without turning keeps the steps: poisoned ones stay as they are.
  std::fill(ColumnStepX, ColumnStepX + 320 * DepthRows, 7);
  ViewPose = Pose(5, 6, 100, 1608);
  RenderView();
  EXPECT_EQ(Steps(ColumnStepX), std::vector<int32_t>(320 * DepthRows, 7));

  // One heading step refills them all in that frame.
  ViewPose.heading = 1609;
  RenderView();
  EXPECT_EQ(Steps(ColumnStepX), reference::ColumnSteps(ViewPose).x);
  EXPECT_EQ(Steps(ColumnStepY), reference::ColumnSteps(ViewPose).y);
  EXPECT_EQ(CachedHeading, 1609);

  // Rebuilt tables are filled afresh even at the same heading.
  BuildProjectionTables(200, 200, 140, 70);
  RenderView();
  EXPECT_EQ(Steps(ColumnStepX), reference::ColumnSteps(ViewPose).x);
  MarkAllPlanes();
  RenderView();
  EXPECT_EQ(DifferenceFromMachine(Reference(ViewPose), 0), "");
}

// A draw page outside the video window is not a plane: every byte goes through the
// platform. In plain memory the four planes' columns share their bytes, so the page
// ends up holding plane 3's columns.
TEST_F(RenderViewTest, APageOutsideTheWindowGoesThroughThePlatform) {
  constexpr uint32_t kAddress = 0x30000;
  uint8_t* memory = platform::Linear(kAddress, 32000);
  ASSERT_NE(memory, nullptr);
  std::memset(memory, kUnwritten, 32000);
  PlayerState.drawPage = static_cast<int32_t>(kAddress);
  ViewPose = Pose(40000, 250000, 140, 2222);
  RenderView();
  EXPECT_EQ(std::memcmp(memory, Reference(ViewPose)[3].data(), 32000), 0);
}

TEST_F(RenderViewTest, ColumnStepsAtHeading1608) {
  SetDrawPage(0);
  ViewPose = Pose(0, 0, 160, 1608);
  RenderView();
  struct Column {
    int c, ux, uy;
  };
  for (const Column& col : {Column{0, -724, -723}, Column{160, -1, -723}, Column{319, 717, -723}}) {
    for (int j = 0; j < DepthRows; ++j) {
      ASSERT_EQ(ColumnStepX[col.c * DepthRows + j], DeltaZTable[j] * col.ux) << "column " << col.c << " row " << j;
      ASSERT_EQ(ColumnStepY[col.c * DepthRows + j], DeltaZTable[j] * col.uy) << "column " << col.c << " row " << j;
    }
  }
}

}  // namespace
