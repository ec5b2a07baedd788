// flight_test.cpp -- flight control: speeds built up and released, turning, motion
// along the heading, and the hover physics that follows the floor.
#include "core/flight.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "core/world.h"
#include "interrupts/keyboard.h"
#include "render/projection.h"

namespace {

// These are positions in KeyTable, so their order has to match the scan codes at the start of that
// table.
enum Key { kDel = 0, kPgDn, kHome, kEnd, kIns, kPgUp, kMinus, kEquals };

// Flight on a flat floor at height 0, settled: z is on its target, nothing moves.
class FlightTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    PlayerState = {};
    userActive = 0;
    std::memset(FloorHeights, 0, sizeof FloorHeights);
    // With both direction tables at zero a speed moves nothing. A test fills in the entries for
    // just the headings it uses.
    std::memset(CosTable, 0, sizeof CosTable);
    std::memset(SinTable, 0, sizeof SinTable);
    for (int i = 0; i < 8; ++i) Release(i);
  }
  // Only the held bit changes; the other bits still carry the key's scan code.
  static void Hold(int key) { KeyTable[key] = static_cast<uint8_t>(KeyTable[key] | kKeyHeld); }
  static void Release(int key) { KeyTable[key] = static_cast<uint8_t>(KeyTable[key] & ~kKeyHeld); }
  // The speed field a key drives, after each of `ticks` ticks.
  static std::vector<int32_t> Speeds(int32_t PlayerStateRecord::*field, int ticks) {
    std::vector<int32_t> seen;
    for (int i = 0; i < ticks; ++i) {
      FlyStep();
      seen.push_back(PlayerState.*field);
    }
    return seen;
  }
};

TEST_F(FlightTest, HeldSpeedKeysRampToTheirLimitThenCycleAroundIt) {
  // A held key changes the speed by 32 a tick up to its limit, then loses 24 in each tick that
  // starts at or past it. Home reaches 79 * 32 = 2528, drops to 2504 and 2480, and gains again.
  // Four losses of 24 equal three gains of 32, so the pattern closes after seven ticks.
  struct Case {
    const char* what;
    int key;
    int32_t PlayerStateRecord::*field;
    int32_t step;
    int rampTicks;
    std::vector<int32_t> cycle;  // starts with the end of the ramp
  } cases[] = {
      {"Home", kHome, &PlayerStateRecord::forwardSpeed, 32, 79, {2528, 2504, 2480, 2512, 2488, 2520, 2496}},
      {"End", kEnd, &PlayerStateRecord::forwardSpeed, -32, 38, {-1216, -1192, -1224, -1200, -1176, -1208, -1184}},
      {"Ins", kIns, &PlayerStateRecord::sideSpeed, 32, 63, {2016, 1992, 2024, 2000, 1976, 2008, 1984}},
      {"PgUp", kPgUp, &PlayerStateRecord::sideSpeed, -32, 63, {-2016, -1992, -2024, -2000, -1976, -2008, -1984}},
  };
  for (const Case& c : cases) {
    Reset();
    Hold(c.key);
    // Stops one tick before the end of the ramp, whose last value is the first of the cycle.
    std::vector<int32_t> ramp = Speeds(c.field, c.rampTicks - 1);
    for (int i = 0; i < c.rampTicks - 1; ++i) ASSERT_EQ(ramp[i], c.step * (i + 1)) << c.what << " tick " << i + 1;
    // Two rounds in 14 ticks show that the cycle really repeats.
    std::vector<int32_t> twice = c.cycle;
    twice.insert(twice.end(), c.cycle.begin(), c.cycle.end());
    EXPECT_EQ(Speeds(c.field, 14), twice) << c.what;
    EXPECT_EQ(userActive, 1) << c.what;
  }
}

TEST_F(FlightTest, ReleasedSpeedDiesAwayBy24ThenMovesItsLast8AndStops) {
  const int32_t h = 1608;
  PlayerState.heading = h;
  CosTable[h] = 1000;
  SinTable[h] = -1023;
  // 2528 is 105 * 24 + 8, so steps of 24 end on a remainder of 8.
  PlayerState.forwardSpeed = 2528;
  for (int32_t expected = 2504; expected >= 8; expected -= 24) {
    FlyStep();
    ASSERT_EQ(PlayerState.forwardSpeed, expected);
  }
  int32_t x = PlayerState.x, y = PlayerState.y;
  FlyStep();  // moves by the 8 that were left
  EXPECT_EQ(PlayerState.forwardSpeed, 0);
  // A tick moves with the speed it began with and slows down afterwards, so x still gains 8000 >>
  // 10 = 7 although the speed now reads 0.
  EXPECT_EQ(PlayerState.x - x, (8 * 1000) >> 10);
  EXPECT_EQ(PlayerState.y - y, -8);  // -8184 >> 10 rounds toward minus infinity
  EXPECT_EQ(userActive, 0) << "no speed left and nothing else moving";
  x = PlayerState.x;
  FlyStep();
  EXPECT_EQ(PlayerState.x, x);
}

TEST_F(FlightTest, AReleasedSpeedWithin23OfRestStops) {
  // The last step is cut short at rest and does not cross it: 25 goes to 1 and then 0, and -47
  // goes to -23 and then 0.
  struct Case {
    int32_t PlayerStateRecord::*field;
    int32_t from;
    std::vector<int32_t> after;
  } cases[] = {
      {&PlayerStateRecord::forwardSpeed, 23, {0}},     {&PlayerStateRecord::forwardSpeed, -23, {0}},
      {&PlayerStateRecord::forwardSpeed, 25, {1, 0}},  {&PlayerStateRecord::forwardSpeed, -47, {-23, 0}},
      {&PlayerStateRecord::sideSpeed, 24, {0}},        {&PlayerStateRecord::sideSpeed, -25, {-1, 0}},
  };
  for (const Case& c : cases) {
    Reset();
    PlayerState.*c.field = c.from;
    EXPECT_EQ(Speeds(c.field, static_cast<int>(c.after.size())), c.after) << c.from;
  }
}

TEST_F(FlightTest, HomeAndEndTogetherCancelAndStayIdle) {
  PlayerState.heading = 100;
  // Without this entry x would stay at 0 whatever the speed; with it, a stray speed of 32 would
  // move x by 31.
  CosTable[100] = 1000;
  Hold(kHome);
  Hold(kEnd);
  for (int i = 0; i < 5; ++i) {
    FlyStep();
    EXPECT_EQ(PlayerState.forwardSpeed, 0);
    EXPECT_EQ(PlayerState.x, 0);
    EXPECT_EQ(userActive, 0);
  }
}

TEST_F(FlightTest, TurnKeysWrapTheHeadingAndMarkTheUserActive) {
  // A turn key adds or takes off 16, and a full turn is 6433 headings: 0 - 16 + 6433 is 6417, and
  // 6432 + 16 - 6433 is 15. Both keys together leave the heading alone yet still count as
  // activity, unlike Home with End.
  struct Case {
    std::vector<int> keys;
    int32_t from, to;
  } cases[] = {
      {{kDel}, 0, 6417}, {{kPgDn}, 6432, 15}, {{kDel}, 1000, 984}, {{kPgDn}, 1000, 1016}, {{kDel, kPgDn}, 0, 0},
  };
  for (const Case& c : cases) {
    Reset();
    for (int k : c.keys) Hold(k);
    PlayerState.heading = c.from;
    FlyStep();
    EXPECT_EQ(PlayerState.heading, c.to) << c.from;
    EXPECT_EQ(userActive, 1) << c.from;
  }
}

TEST(WrapHeadingTest, BringsOneStepOutsideBackIntoATurn) {
  // Valid headings run from 0 to 6432, both included. One turn of 6433 is added below that range
  // and taken off above it, so 6433 becomes 0 while 6432 stays.
  const int32_t cases[][2] = {{-16, 6417}, {-1, 6432}, {0, 0}, {6432, 6432}, {6433, 0}, {6448, 15}};
  for (const auto& c : cases) EXPECT_EQ(WrapHeading(c[0]), c[1]) << c[0];
}

TEST_F(FlightTest, MoveAlongShiftsArithmeticallyAndWrapsLikeA32BitRegister) {
  const int32_t h = 77;
  // Each axis gains speed * table value >> 10. In the third case 2528 * 1023 >> 10 is 2525, but
  // the negative product gives -2526. In the last one the step is 2046, and the first unit of it
  // already crosses the end of the range, which leaves 2045 beyond it.
  struct Case {
    int32_t x, y, speed, cos, sin, toX, toY;
  } cases[] = {
      {0, 0, 3, 1000, -1000, 2, -3},       // 3000 >> 10 = 2; -3000 >> 10 = -3
      {0, 0, 1, -1, 1, -1, 0},             // rounds toward minus infinity
      {0, 0, -2528, 1023, -1023, -2526, 2525},
      {INT32_MAX, INT32_MIN, 2048, 1023, -1023, INT32_MIN + 2045, INT32_MAX - 2045},
  };
  for (const Case& c : cases) {
    CosTable[h] = c.cos;
    SinTable[h] = c.sin;
    int32_t x = c.x, y = c.y;
    MoveAlong(x, y, h, c.speed);
    EXPECT_EQ(x, c.toX) << c.speed << " " << c.cos;
    EXPECT_EQ(y, c.toY) << c.speed << " " << c.sin;
  }
}

TEST_F(FlightTest, SidewaysMovesAQuarterTurnLeftAndAddsToForwardInTheSameTick) {
  PlayerState.heading = 100;
  // A quarter turn is 1608 headings. 100 - 1608 is negative, so a full turn is added, giving 4925.
  const int32_t left = 100 - 1608 + 6433;
  CosTable[left] = 512;
  SinTable[left] = -256;
  CosTable[100] = 1000;
  SinTable[100] = 0;
  PlayerState.sideSpeed = 1024;
  PlayerState.forwardSpeed = 2048;
  FlyStep();
  // Both moves use the speeds from before the tick's loss of 24: 1024 * 512 >> 10 is 512 and 2048
  // * 1000 >> 10 is 2000.
  EXPECT_EQ(PlayerState.x, 512 + 2000);
  EXPECT_EQ(PlayerState.y, -256);
  EXPECT_EQ(PlayerState.sideSpeed, 1000);
  EXPECT_EQ(PlayerState.forwardSpeed, 2024);
  EXPECT_EQ(userActive, 1);
}

TEST_F(FlightTest, GroundTargetIsTheFloorUnderTheEyePlusTheWholeHover) {
  // Column and row are x >> 10 and y >> 10 taken modulo 256, so the map repeats in both
  // directions. y = -1024 is row -1, which becomes row 255.
  struct Case {
    int32_t x, y;
    int cell;  // row * 256 + column
  } cases[] = {
      {-1, 0, 255},                      // x = -1: column 255
      {256 * 1024, 0, 0},                // one map width on: column 0 again
      {5 * 1024 + 1023, -1024, 255 * 256 + 5},
  };
  for (const Case& c : cases) {
    Reset();
    FloorHeights[c.cell] = 77;
    PlayerState.x = c.x;
    PlayerState.y = c.y;
    PlayerState.hover = 128 * 1024 + 1023;  // the fraction is dropped
    FlyStep();
    EXPECT_EQ(PlayerState.groundTarget, (77 + 128) * 1024) << c.x << "," << c.y;
  }
}

TEST_F(FlightTest, ClimbFromZeroLandsOnTheTargetInThe32ndTick) {
  // The climb starts at 1024 and gains 192 a tick. After 31 ticks it is 10048 short with a speed
  // of 6784 and flies on; the 32nd tick leaves it 3072 short with a speed of 6976, so z is set to
  // the target.
  PlayerState.hover = 131072;
  std::vector<int32_t> speeds;
  int landed = 0;
  // The limit of 40 ends the loop even if the climb never lands.
  for (int tick = 1; tick <= 40 && !landed; ++tick) {
    FlyStep();
    speeds.push_back(PlayerState.verticalSpeed);
    if (PlayerState.z == 131072) {
      landed = tick;
      EXPECT_EQ(userActive, 0) << "settled on landing";
    } else {
      EXPECT_LT(PlayerState.z, 131072);
      EXPECT_EQ(userActive, 1) << "still climbing";
    }
  }
  EXPECT_EQ(landed, 32);
  EXPECT_EQ(std::vector<int32_t>(speeds.begin(), speeds.begin() + 3), (std::vector<int32_t>{1024, 1216, 1408}));
  EXPECT_EQ(PlayerState.verticalSpeed, 0);
}

TEST_F(FlightTest, FallFrom20UnitsAboveDipsBelowInThe29thTickAndLandsInThe30th) {
  PlayerState.z = 20480;
  std::vector<int32_t> relative;
  for (int tick = 1; tick <= 30; ++tick) {
    FlyStep();
    relative.push_back(PlayerState.z - PlayerState.groundTarget);
  }
  EXPECT_EQ(relative[0], 20480 - 48);
  EXPECT_EQ(relative[1], 20480 - 48 - 96);
  // After n ticks the fall is 24 * n * (n + 1): 19488 after 28, which is 992 above the target, and
  // 20880 after 29, which is 400 below. Passing the target on the way down is no landing; the
  // climb in the next tick makes it.
  EXPECT_GT(relative[27], 0);
  EXPECT_LT(relative[28], 0);
  EXPECT_EQ(relative[29], 0);
  EXPECT_EQ(PlayerState.verticalSpeed, 0);
}

TEST_F(FlightTest, TheLandingWindowIsOpenAtBothEnds) {
  // The climb first gains 192, so 1024 becomes 1216. From -2432 that ends at -1216, a gap equal to
  // the speed, and no landing follows. From -2431 the gap is 1215, so z snaps to the target and
  // the speed to 0.
  struct Case {
    int32_t z, verticalSpeed;      // before the tick, z relative to the target
    int32_t zAfter, speedAfter;    // after it
  } cases[] = {
      {-2432, 1024, -1216, 1216},  // comes exactly one climb short: flies on
      {-2431, 1024, 0, 0},         // within one climb: lands
      {0, 100, 100, 100},          // on the target already, rising: no change of speed, no landing
  };
  // The floor is at height 0, so hover alone sets the target.
  const int32_t target = 50 * 1024;
  for (const Case& c : cases) {
    Reset();
    PlayerState.hover = target;
    PlayerState.z = target + c.z;
    PlayerState.verticalSpeed = c.verticalSpeed;
    FlyStep();
    EXPECT_EQ(PlayerState.z - target, c.zAfter) << c.z;
    EXPECT_EQ(PlayerState.verticalSpeed, c.speedAfter) << c.z;
    EXPECT_EQ(userActive, c.speedAfter != 0 ? 1 : 0) << c.z;
  }
}

TEST_F(FlightTest, AClimbAboveTheTargetIsCutTo400AndTurnsIntoAFall) {
  PlayerState.z = 10000;
  PlayerState.verticalSpeed = 3000;
  // The cut replaces this tick's loss of 48, so z rises by the full 400; the loss begins on the
  // next tick, at 352.
  FlyStep();
  EXPECT_EQ(PlayerState.verticalSpeed, 400);
  EXPECT_EQ(PlayerState.z, 10400);
  FlyStep();
  EXPECT_EQ(PlayerState.verticalSpeed, 352);
}

TEST_F(FlightTest, MinusRaisesHoverHalfAUnitATickAndTheTargetEverySecondTick) {
  PlayerState.hover = 131072;
  Hold(kMinus);
  std::vector<int32_t> targets;
  // Hover changes before the target is worked out in the same tick: 128.5 still counts as 128 in
  // the first tick, and the second reaches 129.
  for (int i = 0; i < 6; ++i) {
    FlyStep();
    EXPECT_EQ(PlayerState.hover, 131072 + 512 * (i + 1));
    targets.push_back(PlayerState.groundTarget >> 10);
  }
  EXPECT_EQ(targets, (std::vector<int32_t>{128, 129, 129, 130, 130, 131}));
  // The key must be let go first, or the two would work against each other in the next tick.
  Release(kMinus);
  Hold(kEquals);
  FlyStep();
  EXPECT_EQ(PlayerState.hover, 131072 + 512 * 5);
}

TEST_F(FlightTest, UnboundedHoverAndAltitudeWrapLikeA32BitRegister) {
  // (255 + 2097151) * 1024 passes 2^31: the target wraps negative, z is far above it,
  // so the climb is cut to 400, which carries z past the top.
  FloorHeights[0] = 255;
  PlayerState.hover = INT32_MAX;
  PlayerState.z = INT32_MAX - 100;
  PlayerState.verticalSpeed = 1024;
  FlyStep();
  // The product is formed in unsigned arithmetic, which wraps by definition, since a signed
  // overflow would be undefined.
  EXPECT_EQ(PlayerState.groundTarget, static_cast<int32_t>(2097406u * 1024u));
  EXPECT_LT(PlayerState.groundTarget, 0);
  EXPECT_EQ(PlayerState.verticalSpeed, 400);
  // INT32_MAX - 100 + 400 is 300 past the top. The first of those lands on INT32_MIN, which leaves
  // 299.
  EXPECT_EQ(PlayerState.z, INT32_MIN + 299);

  Hold(kMinus);
  FlyStep();
  EXPECT_EQ(PlayerState.hover, INT32_MIN + 511);
}

TEST_F(FlightTest, EveryTickMarksAFrameDue) {
  // Nothing is held or moving here, so the mark does not depend on any activity.
  FlyStep();
  EXPECT_EQ(PlayerState.frameDue, 1);
}

}  // namespace
