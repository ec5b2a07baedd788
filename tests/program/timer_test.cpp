// timer_test.cpp -- the 60 Hz tick through the machine: channel 0's programming,
// installation and removal of vector 8, the 60-tick mark and the order of the work.
#include "interrupts/timer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/flight.h"
#include "core/world.h"
#include "display/fader.h"
#include "interrupts/attract.h"
#include "interrupts/keyboard.h"
#include "tests/support/platform_fixture.h"
#include "tests/support/program_state.h"

namespace {

// Sits in front of the interval timer and writes down every byte sent to it.
class TimerPortLog : public pc::PortDevice {
 public:
  explicit TimerPortLog(pc::Machine& m) : m_(m) { m_.bus().map(0x40, 0x43, this); }
  ~TimerPortLog() override { m_.bus().map(0x40, 0x43, &m_.pit()); }
  uint8_t in(uint16_t port) override { return m_.pit().in(port); }
  void out(uint16_t port, uint8_t value) override {
    if (onWrite) onWrite(port, value);
    char text[8];
    std::snprintf(text, sizeof text, "%02X:%02X", port, value);
    writes.emplace_back(text);
    m_.pit().out(port, value);
  }
  std::vector<std::string> writes;
  std::function<void(uint16_t, uint8_t)> onWrite;

 private:
  pc::Machine& m_;
};

class TimerTest : public test::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    test::ResetTickState();
    bios_ = platform::GetVector(kTimerVector);
  }
  void TearDown() override {
    if (installed_) InstallTimer(0);
    test::ResetTickState();
    PlatformTest::TearDown();
  }
  void Install() {
    InstallTimer(1);
    installed_ = true;
  }
  // Lets exactly one tick run (the timer is the only interrupt source here).
  void Tick() {
    uint64_t before = machine().cpu().interruptsTaken();
    platform::WaitForInterrupt();
    ASSERT_EQ(machine().cpu().interruptsTaken(), before + 1);
  }

  platform::Vector bios_;
  bool installed_ = false;
};

TEST_F(TimerTest, SetTimerRateSendsModeThenDivisorLowHigh) {
  struct Case {
    uint32_t rate;
    std::vector<std::string> writes;
    uint32_t divisor;  // what the timer counts
  } cases[] = {
      {60, {"43:36", "40:AE", "40:4D"}, 19886},
      {0, {"43:36", "40:00", "40:00"}, 65536},
      {1000, {"43:36", "40:A9", "40:04"}, 1193},
      {18, {"43:36", "40:EF", "40:02"}, 0x02EF},  // 66287 does not fit: its high bits are lost
  };
  for (const Case& c : cases) {
    TimerPortLog log(machine());
    SetTimerRate(c.rate);
    EXPECT_EQ(log.writes, c.writes) << c.rate;
    EXPECT_EQ(machine().pit().divisor(), c.divisor) << c.rate;
  }
}

TEST_F(TimerTest, InstallSavesTheVectorAndRemovalRestoresItAfterTheRate) {
  ASSERT_EQ(bios_.selector, pc::Machine::kBiosSelector);
  Install();
  EXPECT_EQ(savedTimerVector.selector, bios_.selector);
  EXPECT_EQ(savedTimerVector.offset, bios_.offset);
  EXPECT_EQ(platform::GetVector(kTimerVector).selector, platform::kProgramCodeSelector);
  EXPECT_EQ(machine().pit().divisor(), 19886u);

  TimerPortLog log(machine());
  bool tickInPlaceAtRateChange = false;
  log.onWrite = [&](uint16_t port, uint8_t) {
    if (port == PIT_CONTROL) tickInPlaceAtRateChange = machine().cpu().vector(kTimerVector).selector == platform::kProgramCodeSelector;
  };
  InstallTimer(0x100);  // only the low byte counts: this removes
  installed_ = false;
  EXPECT_TRUE(tickInPlaceAtRateChange);
  EXPECT_EQ(log.writes, (std::vector<std::string>{"43:36", "40:00", "40:00"}));
  EXPECT_EQ(machine().pit().divisor(), 65536u);
  EXPECT_EQ(platform::GetVector(kTimerVector).selector, bios_.selector);
  EXPECT_EQ(platform::GetVector(kTimerVector).offset, bios_.offset);
}

TEST_F(TimerTest, SixtiethTickClosesTheSecondAndTicksBeforeItOnlyCount) {
  Install();
  PlayerState.framesThisSecond = 45;
  PlayerState.framesLastSecond = 7;
  for (uint32_t n = 1; n < 60; ++n) {
    PlayerState.frameDue = 0;
    Tick();
    ASSERT_EQ(tickCount, n);
    ASSERT_EQ(secondElapsed, 0u) << n;
    ASSERT_EQ(PlayerState.framesLastSecond, 7) << n;
    ASSERT_EQ(PlayerState.framesThisSecond, 45) << n;
    ASSERT_EQ(PlayerState.frameDue, 1) << "every tick marks a frame due";
    ASSERT_EQ(machine().pic().isr(), 0) << "every tick ends its interrupt";
  }
  Tick();
  EXPECT_EQ(tickCount, 0u);
  EXPECT_EQ(secondElapsed, 1u);
  EXPECT_EQ(PlayerState.framesLastSecond, 45);
  EXPECT_EQ(PlayerState.framesThisSecond, 0);

  // The next mark takes what the frame loop counted meanwhile; the flag stays set
  // until the frame loop clears it.
  for (int n = 0; n < 59; ++n) Tick();
  PlayerState.framesThisSecond = 12;
  Tick();
  EXPECT_EQ(PlayerState.framesLastSecond, 12);
  EXPECT_EQ(secondElapsed, 1u);
}

TEST_F(TimerTest, TheAttractModeSeesTheFlightOfTheTickBefore) {
  Install();
  currentCamera = kUserCamera;
  nextCamera = kUserCamera;
  idleTicks = 100;
  KeyTable[2] = static_cast<uint8_t>(KeyTable[2] | kKeyHeld);  // Home
  Tick();
  EXPECT_EQ(userActive, 1);
  EXPECT_EQ(PlayerState.forwardSpeed, 32);
  EXPECT_EQ(idleTicks, 101u) << "StepCameras ran before FlyStep marked the user active";
  Tick();
  EXPECT_EQ(idleTicks, 0u);
  // The user's camera follows PlayerState as moved by the tick before.
  EXPECT_EQ(CameraTable.heading[kUserCamera], PlayerState.heading * 256);
}

TEST_F(TimerTest, TheTickStepsARunningFadeToItsEnd) {
  Install();
  std::memset(ScenePalette, 200, sizeof ScenePalette);
  FadeFromColour(0, 0, 0);
  for (int n = 1; n < 32; ++n) Tick();
  EXPECT_EQ(fadeState, kFadingFromColour);
  EXPECT_EQ(machine().vga().dac(5, 1), 48);
  Tick();
  EXPECT_EQ(fadeState, kFadeIdle);
  EXPECT_EQ(machine().vga().dac(5, 1), 50);
  std::memset(ScenePalette, 0, sizeof ScenePalette);
}

}  // namespace
