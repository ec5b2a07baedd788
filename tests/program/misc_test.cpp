// misc_test.cpp -- Random: the timer's latched count, bytes swapped, mixed into a
// state rotated right by 7.
#include "interrupts/misc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interrupts/timer.h"
#include "tests/support/platform_fixture.h"

namespace {

// Loads channel 0 with `count` and stops it there: the next control word halts the
// counter until a new count arrives, so every latch then reads `count`.
void HoldTimerCount(uint16_t count) {
  platform::PortWriteByte(PIT_CONTROL, PIT_SQUARE_WAVE_0);
  platform::PortWriteByte(PIT_CHANNEL0, static_cast<uint8_t>(count));
  platform::PortWriteByte(PIT_CHANNEL0, static_cast<uint8_t>(count >> 8));
  platform::PortWriteByte(PIT_CONTROL, PIT_SQUARE_WAVE_0);
}

class RandomTest : public test::PlatformTest {
 protected:
  void TearDown() override {
    randomState = 0xDEAD;
    PlatformTest::TearDown();
  }
};

TEST_F(RandomTest, StartsFrom0xDEAD) { EXPECT_EQ(randomState, 0xDEAD); }

TEST_F(RandomTest, RotatesTheStateRightBy7AndMixesInTheCountWithItsBytesSwapped) {
  struct Case {
    uint16_t state, count, result;
  } cases[] = {
      {0xDEAD, 19886, 0xF5F0},  // the 60 Hz divisor 0x4DAE mixes in as 0xAE4D
      {0x0000, 0x1234, 0x3412},
      {0x0080, 0x0000, 0x0001},
      {0x0001, 0x0000, 0x0200},  // the low bit comes round to bit 9
  };
  for (const Case& c : cases) {
    HoldTimerCount(c.count);
    randomState = c.state;
    EXPECT_EQ(Random(), c.result) << std::hex << c.state << " " << c.count;
    EXPECT_EQ(randomState, c.result);
  }
}

TEST_F(RandomTest, LatchesTheRunningCountOnceForBothReads) {
  SetTimerRate(60);
  platform::Delay(5);
  for (int i = 0; i < 20; ++i) {
    uint16_t count = machine().pit().currentCount();  // what the latch will take now
    uint16_t state = randomState;
    uint16_t rotated = static_cast<uint16_t>(state >> 7 | state << 9);
    uint16_t swapped = static_cast<uint16_t>(count << 8 | count >> 8);
    ASSERT_EQ(Random(), rotated ^ swapped) << i;
  }
  SetTimerRate(0);
}

}  // namespace
