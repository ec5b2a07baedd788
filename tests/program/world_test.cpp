// world_test.cpp -- the scene loader and the layout of the world records.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "core/world.h"
#include "tests/support/platform_fixture.h"

namespace {

// Checks that LoadScene fills six global tables from six files, and that the world records keep
// their byte layout. A loader test writes its files into the fixture's directory with WriteAll,
// spoils one where needed, calls LoadScene and then reads the tables or the console text. The
// tables outlive a test, so they are zeroed both before and after each one. The layout test needs
// no machine.
class SceneTest : public test::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    Clear();
  }
  void TearDown() override {
    Clear();
    PlatformTest::TearDown();
  }
  static void Clear() {
    std::memset(ScenePalette, 0, sizeof ScenePalette);
    std::memset(ShadeTable, 0, sizeof ShadeTable);
    std::memset(FloorColours, 0, sizeof FloorColours);
    std::memset(FloorHeights, 0, sizeof FloorHeights);
    std::memset(CeilingColours, 0, sizeof CeilingColours);
    std::memset(CeilingHeights, 0, sizeof CeilingHeights);
  }
  // Each file gets its own fill value, 1 to 6, so data loaded into the wrong table shows up as a
  // wrong byte.
  void WriteAll(size_t extra = 0) {
    dir_.write("scene1.rgb", std::vector<uint8_t>(768 + extra, 1));
    dir_.write("scene1.shd", std::vector<uint8_t>(8192 + extra, 2));
    dir_.write("scene1.ft", std::vector<uint8_t>(65536 + extra, 3));
    dir_.write("scene1.f3d", std::vector<uint8_t>(65536 + extra, 4));
    dir_.write("scene1.ct", std::vector<uint8_t>(65536 + extra, 5));
    dir_.write("scene1.c3d", std::vector<uint8_t>(65536 + extra, 6));
  }
};

TEST_F(SceneTest, LoadsEachFileIntoItsTable) {
  WriteAll();
  ASSERT_TRUE(LoadScene());
  struct {
    const uint8_t* table;
    size_t size;
    uint8_t value;
  } expect[] = {{ScenePalette, 768, 1}, {ShadeTable, 8192, 2}, {FloorColours, 65536, 3},
                {FloorHeights, 65536, 4}, {CeilingColours, 65536, 5}, {CeilingHeights, 65536, 6}};
  for (const auto& e : expect) {
    EXPECT_EQ(e.table[0], e.value);
    // The last byte would still be 0 from Clear if the load had stopped early.
    EXPECT_EQ(e.table[e.size - 1], e.value);
  }
  EXPECT_EQ(console_.text(), "");
}

TEST_F(SceneTest, ShortFileFillsOnlyItsFirstBytesAndLongFileStopsAtTheTable) {
  WriteAll(10);  // every file 10 bytes too long: the tables beside them stay intact
  dir_.write("scene1.f3d", {9, 8, 7});
  ASSERT_TRUE(LoadScene());
  EXPECT_EQ(FloorHeights[0], 9);
  EXPECT_EQ(FloorHeights[2], 7);
  // This 0 comes from Clear: a short file leaves the rest of its table as it was, and the load
  // still succeeds.
  EXPECT_EQ(FloorHeights[3], 0);
  EXPECT_EQ(FloorHeights[65535], 0);
  EXPECT_EQ(FloorColours[65535], 3);
  EXPECT_EQ(CeilingColours[0], 5);
}

TEST_F(SceneTest, MissingFileNamesItselfAndTheReason) {
  WriteAll();
  std::filesystem::remove(dir_.file("scene1.ct"));
  EXPECT_FALSE(LoadScene());
  EXPECT_EQ(console_.text(), "SCENE: cannot open scene1.ct: No such file or directory\n");
  EXPECT_EQ(FloorHeights[0], 4);  // what came before is loaded
  EXPECT_EQ(CeilingHeights[0], 0);  // nothing after the failure is read
}

// Adding, removing or resizing a field ahead of a checked one shifts its offset and fails here.
TEST(WorldRecordTest, PlayerStateKeepsItsFieldOrder) {
  EXPECT_EQ(offsetof(PlayerStateRecord, groundTarget), 0u);
  EXPECT_EQ(offsetof(PlayerStateRecord, fps), 4u);
  EXPECT_EQ(offsetof(PlayerStateRecord, drawPage), 16u);
  EXPECT_EQ(offsetof(PlayerStateRecord, heading), 24u);
  EXPECT_EQ(offsetof(PlayerStateRecord, x), 32u);
  EXPECT_EQ(offsetof(PlayerStateRecord, z), 44u);
  EXPECT_EQ(offsetof(PlayerStateRecord, framesThisSecond), 52u);
  EXPECT_EQ(offsetof(PlayerStateRecord, frameDue), 56u);
  EXPECT_EQ(sizeof(ViewPoseRecord), 16u);
}

}  // namespace
