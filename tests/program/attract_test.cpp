// attract_test.cpp -- the attract mode: the cameras' set-up, their motion, the draws
// after 420 idle ticks, and the fades around every switch of camera.
#include "interrupts/attract.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "core/flight.h"
#include "core/world.h"
#include "display/fader.h"
#include "interrupts/misc.h"
#include "interrupts/timer.h"
#include "tests/support/platform_fixture.h"
#include "tests/support/program_state.h"

namespace {

constexpr uint16_t kHeldCount = 0x4DAE;  // the timer's count while the tests run
// This is kHeldCount with its two bytes swapped. RandomReturns is exact only while each Random
// call mixes in this same value.
constexpr uint16_t kMixed = 0xAE4D;      // what Random mixes in from it

// The shift works on a widened int, so no bit is lost before the cast, and the bits pushed out at
// the top come back at the bottom. 0x0200 gives 0x10000 | 1, which the cast cuts to 0x0001.
uint16_t RotateLeft7(uint16_t v) { return static_cast<uint16_t>(v << 7 | v >> 9); }

class AttractTest : public test::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    Reset();
    // The counter stopped at kHeldCount: every latch reads it.
    platform::PortWriteByte(PIT_CONTROL, PIT_SQUARE_WAVE_0);
    platform::PortWriteByte(PIT_CHANNEL0, static_cast<uint8_t>(kHeldCount));
    platform::PortWriteByte(PIT_CHANNEL0, static_cast<uint8_t>(kHeldCount >> 8));
    // A control word with no count after it leaves the channel waiting for one, so the value just
    // loaded stays put.
    platform::PortWriteByte(PIT_CONTROL, PIT_SQUARE_WAVE_0);
  }
  // The state under test is global and outlives the fixture, so it is cleared here too, for the
  // tests that run next in the same process.
  void TearDown() override {
    Reset();
    PlatformTest::TearDown();
  }
  static void Reset() {
    test::ResetTickState();
    std::memset(ScenePalette, 0, sizeof ScenePalette);
  }
  // Sets randomState so that the `calls`-th Random from now returns `value`.
  static void RandomReturns(uint16_t value, int calls = 1) {
    // Runs Random's step backwards once per call, undoing the xor first and the rotation second.
    // For value 7 and one call, 7 ^ 0xAE4D is 0xAE4A, and rotated left by 7 that is 0x2557, the
    // state from which the next Random gives 7.
    uint16_t s = value;
    for (int i = 0; i < calls; ++i) s = RotateLeft7(static_cast<uint16_t>(s ^ kMixed));
    randomState = s;
  }
  // Puts `camera` on show, settled, with the next draw one idle tick away.
  static void Showing(uint8_t camera) {
    // With the current and next camera equal, no switch is pending. idleTicks is not touched here,
    // so a test that wants the draw on its next tick sets it to 419.
    currentCamera = camera;
    nextCamera = camera;
    attractState = kAttractShowing;
  }
  static void Tick() {
    StepCameras();
    FadeStep();
  }
  // SelectView comes before StepAttract, so a switch made by StepAttract reaches ViewPose one
  // frame later.
  static void Frame() {
    SelectView();
    StepAttract();
  }
  // `n` ticks with one frame after each, as the frame loop keeps up with the tick.
  static void Run(int n) {
    for (int i = 0; i < n; ++i) {
      Tick();
      Frame();
    }
  }
  // Camera `c`'s pose as SelectView shows it.
  static ViewPoseRecord Pose(int c) {
    // x and y go through unscaled, while z drops 10 fraction bits and heading drops 8. 163840
    // becomes 160 and 1608192 becomes 6282.
    return {CameraTable.x[c], CameraTable.y[c], CameraTable.z[c] >> 10, CameraTable.heading[c] >> 8};
  }
  static void ExpectView(const ViewPoseRecord& p, const char* what) {
    EXPECT_EQ(ViewPose.x, p.x) << what;
    EXPECT_EQ(ViewPose.y, p.y) << what;
    EXPECT_EQ(ViewPose.z, p.z) << what;
    EXPECT_EQ(ViewPose.heading, p.heading) << what;
  }
};

TEST_F(AttractTest, CameraTableIsEightArraysOf64InOrder) {
  const char* base = reinterpret_cast<const char*>(&CameraTable);
  const int32_t* arrays[] = {CameraTable.x, CameraTable.y, CameraTable.z, CameraTable.headingRate,
                             CameraTable.heading, CameraTable.vx, CameraTable.vy, CameraTable.vz};
  // 64 values of 4 bytes make 256 bytes an array, so array i has to begin at i * 256. The size
  // check below rules out extra bytes at the end.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(reinterpret_cast<const char*>(arrays[i]) - base, i * 256) << i;
  EXPECT_EQ(sizeof CameraTable, 8u * 256u);
}

TEST_F(AttractTest, InitCamerasFillsEveryEntryWithinItsRangesAndShowsTheUser) {
  SetTimerRate(60);  // a running count: a different mix for every draw
  PlayerState.x = 5;
  PlayerState.y = 6;
  PlayerState.z = 7;
  PlayerState.heading = 8;
  InitCameras();
  SetTimerRate(0);
  int negativeRemainders = 0;
  for (int i = 0; i < kCameraCount; ++i) {
    // The user's entry is a copy of PlayerState and not drawn, so the ranges do not apply to it;
    // it is checked after the loop.
    if (i == kUserCamera) continue;
    EXPECT_EQ(CameraTable.x[i] % 1024, 0) << i;
    EXPECT_GE(CameraTable.x[i], 0);
    EXPECT_LE(CameraTable.x[i], 255 * 1024);
    EXPECT_EQ(CameraTable.y[i] % 1024, 0) << i;
    EXPECT_GE(CameraTable.y[i], 0);
    EXPECT_LE(CameraTable.y[i], 255 * 1024);
    EXPECT_EQ(CameraTable.z[i], 163840);
    EXPECT_EQ(CameraTable.vz[i], 0);
    EXPECT_GE(CameraTable.heading[i], 0) << i;
    EXPECT_LE(CameraTable.heading[i], kCameraHeadingSpan) << i;
    EXPECT_EQ(CameraTable.heading[i] % 256, 0) << i;
    for (int32_t v : {CameraTable.vx[i], CameraTable.vy[i]}) {
      EXPECT_GE(v, -47) << i;
      EXPECT_LE(v, 15) << i;
      // A speed is the draw's remainder by 32, less 16, so only a negative remainder can take it
      // below -16.
      negativeRemainders += v < -16;
    }
    EXPECT_GE(CameraTable.headingRate[i], -95) << i;
    EXPECT_LE(CameraTable.headingRate[i], 31) << i;
  }
  EXPECT_GT(negativeRemainders, 0) << "negative draws keep their sign through rem";
  EXPECT_EQ(currentCamera, kUserCamera);
  EXPECT_EQ(nextCamera, kUserCamera);
  ExpectView({0, 0, 0, 0}, "InitCameras does not touch the view");
  EXPECT_EQ(CameraTable.x[kUserCamera], 5);
  EXPECT_EQ(CameraTable.y[kUserCamera], 6);
  EXPECT_EQ(CameraTable.z[kUserCamera], 7);
  // The table keeps headings in 256ths. z is copied as it is, because PlayerState.z already
  // carries its 10 fraction bits.
  EXPECT_EQ(CameraTable.heading[kUserCamera], 8 * 256);
  EXPECT_EQ(idleTicks, 1u) << "InitCameras ends with one StepCameras";
}

TEST_F(AttractTest, InitCamerasTakesSixDrawsPerEntryWithTruncatingRemainders) {
  // x and y are the draw's low byte times 1024. Heading is the remainder by 6283 times 256, plus
  // 1608192 when negative: -32768 leaves -1353, hence 1608192 - 1353 * 256. A speed is the
  // remainder by 32 less 16, so -31 gives -47; the turn rate is the remainder by 64 less 32, so
  // -63 gives -95.
  struct Case {
    int call;  // 1 x, 2 y, 3 heading, 4 vx, 5 vy, 6 headingRate
    int16_t draw;
    int32_t* field;
    int32_t expected;
  } cases[] = {
      {1, 0x12FF, CameraTable.x, 255 * 1024},
      {2, static_cast<int16_t>(0xFF00), CameraTable.y, 0},
      {3, -1, CameraTable.heading, 1608192 - 256},
      {3, 6283, CameraTable.heading, 0},
      {3, 6282, CameraTable.heading, 1608192},
      {3, 32767, CameraTable.heading, 1352 * 256},
      {3, -32768, CameraTable.heading, 1608192 - 1353 * 256},
      {4, -31, CameraTable.vx, -47},
      {4, -32768, CameraTable.vx, -16},
      {4, 31, CameraTable.vx, 15},
      {5, -1, CameraTable.vy, -17},
      {6, -63, CameraTable.headingRate, -95},
      {6, 32767, CameraTable.headingRate, 31},
      {6, -32768, CameraTable.headingRate, -32},
  };
  for (const Case& c : cases) {
    // The state is wound back by c.call draws, so the wanted draw falls on the field under test in
    // entry 0, the first one filled.
    RandomReturns(static_cast<uint16_t>(c.draw), c.call);
    InitCameras();
    EXPECT_EQ(c.field[0], c.expected) << "call " << c.call << " draw " << c.draw;
  }
}

TEST_F(AttractTest, OnlyTheCurrentFlyingCameraMovesAndItsHeadingWraps) {
  // Only a sum outside 0 to 1608192 is wrapped, by one addition or subtraction of 1608192: 1608193
  // becomes 1 and -1 becomes 1608191.
  struct Case {
    int32_t heading, rate, expected;
  } cases[] = {
      {1608182, 10, 1608192},  // exactly the span stays
      {1608192, 1, 1},
      {0, -1, 1608191},
      {5, 3, 8},
  };
  for (const Case& c : cases) {
    Reset();
    Showing(3);
    CameraTable.heading[3] = c.heading;
    CameraTable.headingRate[3] = c.rate;
    CameraTable.x[3] = INT32_MAX;  // positions are unbounded registers
    CameraTable.vx[3] = 1;
    CameraTable.y[3] = 100;
    CameraTable.vy[3] = -47;
    CameraTable.z[3] = 163840;
    CameraTable.vz[3] = 0;
    // A speed on a camera that is not shown: if StepCameras moved it, x[4] would read 9.
    CameraTable.vx[4] = 9;
    StepCameras();
    EXPECT_EQ(CameraTable.heading[3], c.expected) << c.heading << " + " << c.rate;
    EXPECT_EQ(CameraTable.x[3], INT32_MIN);
    EXPECT_EQ(CameraTable.y[3], 53);
    EXPECT_EQ(CameraTable.z[3], 163840);
    EXPECT_EQ(CameraTable.x[4], 0) << "cameras not shown keep their poses";
  }
}

TEST_F(AttractTest, TheDrawComesOnThe420thIdleTick) {
  Showing(kUserCamera);
  RandomReturns(7);
  // Random changes its state when it is called, so an unchanged randomState is the sign that no
  // draw took place.
  const uint16_t before = randomState;
  for (int t = 1; t < 420; ++t) {
    StepCameras();
    ASSERT_EQ(idleTicks, static_cast<uint32_t>(t));
  }
  EXPECT_EQ(randomState, before) << "no draw before the 420th tick";
  EXPECT_EQ(nextCamera, kUserCamera);
  StepCameras();
  EXPECT_EQ(idleTicks, 0u);
  EXPECT_EQ(nextCamera, 7);
}

TEST_F(AttractTest, DrawsNameCameras0To33) {
  // The camera is the draw's low byte modulo 34. 0xAB43 has the low byte 67, and 67 - 34 is 33,
  // where the whole word would give 17. 0x00FF gives 255 - 7 * 34 = 17.
  const struct {
    uint16_t draw;
    uint8_t camera;
  } cases[] = {{0x0000, 0}, {0x0021, 33}, {0x0022, 0}, {0xAB43, 33}, {0x00FF, 17}};
  for (const auto& c : cases) {
    Showing(kUserCamera);
    // A draw sets idleTicks back to 0, so each case has to bring it up to the edge again.
    idleTicks = 419;
    RandomReturns(c.draw);
    StepCameras();
    EXPECT_EQ(nextCamera, c.camera) << std::hex << c.draw;
  }
}

TEST_F(AttractTest, ADrawOf32BringsTheUserBackBehindTheUsualFades) {
  InitCameras();
  PlayerState.x = 1000;
  PlayerState.y = 2000;
  PlayerState.z = 300 * 1024;
  PlayerState.heading = 4000;
  std::memset(ScenePalette, 200, sizeof ScenePalette);
  Showing(5);
  idleTicks = 419;
  RandomReturns(32);
  // Tick and Frame run apart here because they do different halves: the tick only names the next
  // camera, the frame then starts the fade.
  Tick();
  EXPECT_EQ(nextCamera, kUserCamera);
  Frame();
  EXPECT_EQ(attractState, kAttractFadingOut);
  EXPECT_EQ(fadeState, kFadingToColour);
  const int32_t x5 = CameraTable.x[5];
  // These are 31 of the fade's 32 ticks. A switch before the last one would make the picture jump
  // while it is still visible.
  for (int t = 1; t < 32; ++t) {
    Run(1);
    ASSERT_EQ(currentCamera, 5) << "the attract camera stays on during the fade-out";
    ExpectView(Pose(5), "fading out");
  }
  EXPECT_NE(CameraTable.x[5], x5) << "and flies on";
  Tick();  // the fade ends: black
  EXPECT_EQ(machine().vga().dac(9, 0), 0);
  // This frame finds the fader idle, so it takes over nextCamera and starts the fade back in.
  Frame();
  EXPECT_EQ(currentCamera, kUserCamera);
  EXPECT_EQ(attractState, kAttractFadingIn);
  EXPECT_EQ(fadeState, kFadingFromColour);
  Run(32);
  EXPECT_EQ(attractState, kAttractShowing);
  // Scene level 200 in the DAC's six bits is 200 >> 2 = 50.
  EXPECT_EQ(machine().vga().dac(9, 0), 50);
  ExpectView({1000, 2000, 300, 4000}, "the user's camera");
}

TEST_F(AttractTest, ADrawOfTheCameraAlreadyShownChangesNothing) {
  for (uint8_t camera : {kUserCamera, uint8_t{5}}) {
    Reset();
    Showing(camera);
    idleTicks = 419;
    RandomReturns(camera);
    // The first tick makes the draw, and the other two would reveal a fade that started late.
    Run(3);
    EXPECT_EQ(attractState, kAttractShowing) << int{camera};
    EXPECT_EQ(fadeState, kFadeIdle) << int{camera};
    EXPECT_EQ(currentCamera, camera);
  }
}

TEST_F(AttractTest, ADrawOf33ShowsAStillCameraAtHeight160) {
  InitCameras();
  Showing(kUserCamera);
  idleTicks = 419;
  RandomReturns(33);
  const ViewPoseRecord still = Pose(kStillCamera);
  // One tick for the draw and 32 for each of the two fades make 65, so after 80 the still camera
  // is settled.
  Run(80);
  EXPECT_EQ(currentCamera, kStillCamera);
  EXPECT_EQ(attractState, kAttractShowing);
  // The draw cleared idleTicks on the first of the 80 ticks, so it reaches only 379 here and no
  // second draw changes the camera.
  Run(300);
  ExpectView(still, "the still camera");
  EXPECT_EQ(ViewPose.z, 160);
}

TEST_F(AttractTest, WhileTheUserFliesNothingCountsAndTheAttractCameraStandsStill) {
  InitCameras();
  Showing(5);
  const ViewPoseRecord pose5 = Pose(5);
  userActive = 1;
  // The first run only starts the fade, since FadeStep comes before StepAttract. The loop thus
  // holds 30 fade ticks, and the two runs after it supply the last two.
  for (int t = 0; t < 31; ++t) {
    Run(1);
    ASSERT_EQ(idleTicks, 0u);
    ASSERT_EQ(nextCamera, kUserCamera);
    ASSERT_EQ(currentCamera, 5) << "still fading out";
    ExpectView(pose5, "fading out while the user flies");
  }
  Run(2);
  EXPECT_EQ(currentCamera, kUserCamera);
}

TEST_F(AttractTest, FlyingDuringAFadeOutMakesTheSwitchLandOnTheUser) {
  InitCameras();
  Showing(kUserCamera);
  idleTicks = 419;
  RandomReturns(9);
  Run(10);
  ASSERT_EQ(attractState, kAttractFadingOut);
  userActive = 1;
  // One active tick is enough: it replaces the 9 in nextCamera with the user's camera, and that
  // stays when userActive is cleared. The switch reads nextCamera when the fade ends, not when it
  // begins.
  Run(1);
  userActive = 0;
  // Ten of the 32 fade ticks have passed. 22 of these finish the fade-out and the other 8 fall in
  // the fade-in.
  Run(30);
  EXPECT_EQ(currentCamera, kUserCamera);
  EXPECT_EQ(attractState, kAttractFadingIn);
}

TEST_F(AttractTest, TheUsersCameraHeadingIsTimes256AndNeverWrapped) {
  Showing(kUserCamera);
  // 6432 * 256 is 1646592, above the 1608192 at which flying cameras wrap. Wrapping it here would
  // leave 38400 and turn the user's view.
  PlayerState.heading = 6432;
  PlayerState.z = -1025;
  StepCameras();
  EXPECT_EQ(CameraTable.heading[kUserCamera], 6432 * 256);
  SelectView();
  EXPECT_EQ(ViewPose.heading, 6432);
  EXPECT_EQ(ViewPose.z, -2) << "z >> 10 is arithmetic";
}

TEST_F(AttractTest, SelectViewCopiesTheCurrentCameraEveryFrameAlsoDuringFades) {
  Showing(6);
  for (uint8_t state : {kAttractShowing, kAttractFadingOut, kAttractFadingIn}) {
    attractState = state;
    fadeState = state == kAttractShowing ? kFadeIdle : kFadingToColour;
    // The poses go straight into the table with no StepCameras between, so a match can come only
    // from SelectView's copy. y is one more than x to catch the two being swapped.
    for (int32_t v : {1 << 20, -3 << 20}) {
      CameraTable.x[6] = v;
      CameraTable.y[6] = v + 1;
      CameraTable.z[6] = v;
      CameraTable.heading[6] = v;
      SelectView();
      ExpectView({v, v + 1, v >> 10, v >> 8}, "every frame");
    }
    EXPECT_EQ(attractState, state);
  }
}

}  // namespace
