// fader_test.cpp -- the palette fader stepped tick by tick: what the DAC shows on the
// way, where fades end, how a new start meets a running fade.
#include "display/fader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "core/world.h"
#include "tests/support/platform_fixture.h"

namespace {

// Counts every access to the adapter's ports, passing them on.
class AdapterPortCount : public pc::PortDevice {
 public:
  // Takes over the VGA's port range on the bus. The machine is only borrowed and must outlive this
  // object.
  explicit AdapterPortCount(pc::Machine& m) : m_(m) { m_.bus().map(0x3C0, 0x3CF, this); }
  // Hands the range back to the VGA, or the bus would keep a pointer to a destroyed object.
  ~AdapterPortCount() override { m_.bus().map(0x3C0, 0x3CF, &m_.vga()); }
  uint8_t in(uint16_t port) override {
    ++accesses;
    return m_.vga().in(port);
  }
  void out(uint16_t port, uint8_t value) override {
    ++accesses;
    m_.vga().out(port, value);
  }
  int accesses = 0;

 private:
  pc::Machine& m_;
};

class FaderTest : public test::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    Reset();
  }
  void TearDown() override {
    Reset();
    PlatformTest::TearDown();
  }
  static void Reset() {
    std::memset(ScenePalette, 0, sizeof ScenePalette);
    std::memset(TargetPalette, 0, sizeof TargetPalette);
    std::memset(FadeAccumulators, 0, sizeof FadeAccumulators);
    std::memset(FadeDeltas, 0, sizeof FadeDeltas);
    fadeState = kFadeIdle;
    fadeTicks = 0;
  }
  // Three entries make one colour, so entry 767 is component 2 of colour 255.
  uint8_t dac(int entry) { return machine().vga().dac(entry / 3, entry % 3); }
  // Steps `ticks` ticks and returns the DAC value of `entry` after the listed ones.
  std::vector<int> Dac(int entry, const std::vector<int>& after) {
    // The list must be non-empty and ascending, because its last item sets how many ticks run.
    // Ticks count from this call, and the fade stays advanced afterwards.
    std::vector<int> seen;
    for (int tick = 1; tick <= after.back(); ++tick) {
      FadeStep();
      for (int a : after) {
        if (a == tick) seen.push_back(dac(entry));
      }
    }
    return seen;
  }
};

TEST_F(FaderTest, FadesShowTheAccumulatorsThenEndOnTheEndPaletteExactly) {
  // An accumulator starts at 32 times the start level, gains end minus start each tick and is
  // shown shifted right by 7. From 200 to black, 6400 - 200 = 6200 shows 48, 3200 after 16 ticks
  // shows 25, and 200 after 31 ticks shows 1. The 32nd tick shows the end level >> 2. In the last
  // case 0x1FF, 0x2FF and -1 all count as 255.
  struct Case {
    const char* what;
    uint8_t scene;
    std::function<void()> start;
    std::vector<int> dac;  // after ticks 1, 16, 31, 32
  } cases[] = {
      {"to black from 200", 200, [] { FadeToColour(0, 0, 0); }, {48, 25, 1, 0}},
      {"from black to 200", 200, [] { FadeFromColour(0, 0, 0); }, {1, 25, 48, 50}},
      {"from white to 0", 0, [] { FadeFromColour(255, 255, 255); }, {61, 31, 1, 0}},
      {"to white from 0, low bytes only", 0, [] { FadeToColour(0x1FF, 0x2FF, -1); }, {1, 31, 61, 63}},
  };
  for (const Case& c : cases) {
    Reset();
    std::memset(ScenePalette, c.scene, sizeof ScenePalette);
    c.start();
    EXPECT_EQ(Dac(0, {1, 16, 31, 32}), c.dac) << c.what;
    for (int e : {1, 2, 400, 767}) EXPECT_EQ(dac(e), c.dac.back()) << c.what << " entry " << e;
    EXPECT_EQ(fadeState, kFadeIdle) << c.what;
  }
}

TEST_F(FaderTest, EachComponentFadesToItsOwnColourAndFromItsOwnSceneEntry) {
  // The cast wraps at 256, so entry 300 gets 2100 - 2048 = 52 and neighbouring entries differ.
  for (int i = 0; i < kFadeEntries; ++i) ScenePalette[i] = static_cast<uint8_t>(i * 7);
  FadeToColour(255, 128, 4);
  for (int t = 0; t < 32; ++t) FadeStep();
  for (int colour : {0, 100, 255}) {
    // Levels 255, 128 and 4 lose their two low bits on the way to the DAC and show as 63, 32 and
    // 1.
    EXPECT_EQ(machine().vga().dac(colour, 0), 63);
    EXPECT_EQ(machine().vga().dac(colour, 1), 32);
    EXPECT_EQ(machine().vga().dac(colour, 2), 1);
  }
  FadeFromColour(0, 0, 0);
  FadeStep();
  for (int e : {5, 300, 700}) EXPECT_EQ(dac(e), static_cast<uint8_t>(e * 7) >> 7) << e;  // 0 + one delta
  // Starts at 1 because one step of this fade has already run.
  for (int t = 1; t < 32; ++t) FadeStep();
  for (int e : {5, 300, 700}) EXPECT_EQ(dac(e), static_cast<uint8_t>(e * 7) >> 2) << e;
}

TEST_F(FaderTest, FadeToColourDuringAFadeFromAColourGoesOnFromTheLevelsReached) {
  std::memset(ScenePalette, 200, sizeof ScenePalette);
  FadeFromColour(0, 0, 0);
  for (int t = 0; t < 16; ++t) FadeStep();
  ASSERT_EQ(FadeAccumulators[0], 3200);
  FadeToColour(0, 0, 0);
  // The remaining way from 3200 to 0 is spread over a full 32 ticks, so this fade runs at half the
  // pace: 3100 >> 7 shows 24 after its first tick, and 1600 >> 7 shows 12 after 16.
  EXPECT_EQ(FadeDeltas[0], -100);
  EXPECT_EQ(Dac(0, {1, 16, 31, 32}), (std::vector<int>{24, 12, 0, 0}));
}

TEST_F(FaderTest, FadeToColourDuringAFadeToAColourStartsOverFromTheScene) {
  std::memset(ScenePalette, 200, sizeof ScenePalette);
  FadeToColour(0, 0, 0);
  for (int t = 0; t < 10; ++t) FadeStep();
  FadeToColour(0, 0, 0);
  // 6200 >> 7 is 48, the first step down from the scene's 200. Going on from the 4400 reached
  // after 10 ticks would show 33.
  EXPECT_EQ(Dac(0, {1}), std::vector<int>{48});
}

TEST_F(FaderTest, FadeFromColourDuringAnyFadeStartsOverFromTheColour) {
  std::memset(ScenePalette, 200, sizeof ScenePalette);
  FadeToColour(0, 0, 0);
  for (int t = 0; t < 10; ++t) FadeStep();
  FadeFromColour(0, 0, 0);
  // The level drops at once from 4400 >> 7 = 34 to 200 >> 7 = 1, one delta above black.
  EXPECT_EQ(Dac(0, {1, 32}), (std::vector<int>{1, 50}));
}

TEST_F(FaderTest, EveryFadeLastsExactly32Ticks) {
  struct Case {
    const char* what;
    std::function<void()> start;
    uint8_t state;
  } cases[] = {
      {"from a colour", [] { FadeFromColour(0, 0, 0); }, kFadingFromColour},
      {"to a colour", [] { FadeToColour(0, 0, 0); }, kFadingToColour},
      {"continued", [] {
         // With 20 ticks already run, the second start has to set fadeTicks back to 0 to get a
         // full 32 ticks and not the 12 that were left.
         FadeFromColour(0, 0, 0);
         for (int t = 0; t < 20; ++t) FadeStep();
         FadeToColour(0, 0, 0);
       }, kFadingToColour},
  };
  std::memset(ScenePalette, 200, sizeof ScenePalette);
  for (const Case& c : cases) {
    c.start();
    EXPECT_EQ(fadeTicks, 0) << c.what;
    for (int t = 1; t < 32; ++t) {
      FadeStep();
      ASSERT_EQ(fadeState, c.state) << c.what << " tick " << t;
      ASSERT_EQ(fadeTicks, t) << c.what;
    }
    // The 32nd step both ends the fade and clears the count, so fadeTicks is not seen at 32.
    FadeStep();
    EXPECT_EQ(fadeState, kFadeIdle) << c.what;
    EXPECT_EQ(fadeTicks, 0) << c.what;
  }
}

TEST_F(FaderTest, IdleStepChangesNothingAndWritesNoPort) {
  std::memset(ScenePalette, 200, sizeof ScenePalette);
  FadeToColour(0, 0, 0);
  for (int t = 0; t < 32; ++t) FadeStep();
  int32_t accumulators[kFadeEntries];
  std::memcpy(accumulators, FadeAccumulators, sizeof accumulators);
  // Put in place only after the fade has ended, so that its palette writes are not counted.
  AdapterPortCount count(machine());
  for (int t = 0; t < 5; ++t) FadeStep();
  EXPECT_EQ(count.accesses, 0);
  EXPECT_EQ(std::memcmp(accumulators, FadeAccumulators, sizeof accumulators), 0);
  EXPECT_EQ(fadeTicks, 0);
}

TEST_F(FaderTest, FadeFromColourLeavesTheTargetPaletteAlone) {
  // 9 is a marker: it survives FadeFromColour only if that leaves the palette unwritten, and
  // FadeToColour must then replace it right up to the last entry.
  std::memset(TargetPalette, 9, sizeof TargetPalette);
  FadeFromColour(30, 40, 50);
  EXPECT_EQ(TargetPalette[0], 9);
  EXPECT_EQ(TargetPalette[767], 9);
  FadeToColour(30, 40, 50);
  EXPECT_EQ(TargetPalette[0], 30);
  EXPECT_EQ(TargetPalette[767], 50);
}

}  // namespace
