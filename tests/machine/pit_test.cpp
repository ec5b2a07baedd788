// pit_test.cpp -- 8253 channel 0 as the program drives it: rate, divisor 0, latch, mode 3.
#include "machine/pit.h"

#include <gtest/gtest.h>

#include <vector>

#include "machine/clock.h"
#include "machine/pic.h"

namespace pc {
namespace {

constexpr uint64_t kSecond = 1'000'000'000;

// Machine time of the end of `clocks` input clocks after `start`, rounded down.
Nanos clockTime(Nanos start, uint64_t clocks) {
  return start + static_cast<Nanos>(static_cast<unsigned __int128>(clocks) * kSecond / Pit::kInputHz);
}
// The first nanosecond at which `clocks` input clocks have gone by.
Nanos firstNanoAfter(Nanos start, uint64_t clocks) {
  unsigned __int128 n = static_cast<unsigned __int128>(clocks) * kSecond;
  return start + static_cast<Nanos>((n + Pit::kInputHz - 1) / Pit::kInputHz);
}

class PitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pit.reset();
    pic.out(Pic::kDataPort, 0xFE);  // only the timer
  }
  // SetTimerRate's sequence: control word 0x36, then the divisor low byte, high byte.
  void program(uint8_t low, uint8_t high) {
    pit.out(Pit::kControlPort, 0x36);
    pit.out(Pit::kChannel0Port, low);
    pit.out(Pit::kChannel0Port, high);
  }
  // Random's sequence: latch with 0x00, then two reads, low byte first.
  uint16_t latchAndRead() {
    pit.out(Pit::kControlPort, 0x00);
    uint8_t low = pit.in(Pit::kChannel0Port);
    uint8_t high = pit.in(Pit::kChannel0Port);
    return static_cast<uint16_t>(low | (high << 8));
  }
  // Runs events up to the next IRQ 0 and returns its time (or kNever).
  Nanos nextIrq0() {
    while (clock.next() != kNever) {
      clock.advanceTo(clock.next());
      clock.runDue(clock.now());
      if (pic.acknowledge() == Pic::kVectorBase) {
        pic.out(Pic::kCommandPort, Pic::kEoi);
        return clock.now();
      }
    }
    return kNever;
  }
  Clock clock;
  Pic pic;
  Pit pit{clock, pic};
};

struct RateCase {
  uint8_t low, high;
  uint32_t divisor;
};

class PitRateTest : public PitTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(PitRateTest, Irq0EveryDivisorClocksWithoutDrift) {
  const RateCase& rc = GetParam();
  clock.advanceTo(123'456);  // not at 0, so the period is counted from the load
  Nanos loaded = clock.now();
  program(rc.low, rc.high);
  EXPECT_EQ(pit.divisor(), rc.divisor);
  for (uint64_t k = 1; k <= 1200; ++k) {
    ASSERT_EQ(nextIrq0(), clockTime(loaded, k * rc.divisor)) << "tick " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, PitRateTest,
                         ::testing::Values(RateCase{0xAE, 0x4D, 19886},  // SetTimerRate(60)
                                           RateCase{0x00, 0x00, 65536},  // SetTimerRate(0)
                                           RateCase{0x9C, 0x2E, 11932}));

TEST_F(PitTest, SixtyHertzProgrammingTicksAtSixtyPointZeroZeroOne) {
  program(0xAE, 0x4D);
  Nanos start = clock.now();
  Nanos t = 0;
  for (int k = 0; k < 60; ++k) t = nextIrq0();
  // 60 * 19886 / 1193180 s = 0.99998 s
  EXPECT_EQ(t - start, 999'983'238u);
}

TEST_F(PitTest, ControlWordStopsTheCounterUntilItsCountIsComplete) {
  pit.out(Pit::kControlPort, 0x36);
  pit.out(Pit::kChannel0Port, 0xAE);
  clock.advanceBy(kSecond);
  EXPECT_EQ(clock.next(), kNever);  // no IRQ 0 while the count is half written
  Nanos loaded = clock.now();
  pit.out(Pit::kChannel0Port, 0x4D);
  EXPECT_EQ(nextIrq0(), clockTime(loaded, 19886));
}

struct CountCase {
  uint8_t low, high;
  uint64_t clocks;   // input clocks since the count was loaded
  uint16_t expected; // what the latch reads
};

class PitCountTest : public PitTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(PitCountTest, Mode3CountRunsFromTheDivisorDownToTwoTwicePerPeriod) {
  const CountCase& cc = GetParam();
  program(cc.low, cc.high);
  clock.advanceTo(firstNanoAfter(0, cc.clocks));
  EXPECT_EQ(latchAndRead(), cc.expected);
}

INSTANTIATE_TEST_SUITE_P(Counts, PitCountTest,
                         ::testing::Values(CountCase{0xAE, 0x4D, 0, 19886},
                                           CountCase{0xAE, 0x4D, 1, 19884},
                                           CountCase{0xAE, 0x4D, 1000, 17886},
                                           CountCase{0xAE, 0x4D, 9942, 2},
                                           CountCase{0xAE, 0x4D, 9943, 19886},  // second half
                                           CountCase{0xAE, 0x4D, 19885, 2},
                                           CountCase{0xAE, 0x4D, 19886 * 7 + 5, 19876},
                                           CountCase{0x00, 0x00, 0, 0},         // 65536 reads as 0
                                           CountCase{0x00, 0x00, 1, 65534},
                                           CountCase{0x00, 0x00, 32767, 2},
                                           CountCase{0x00, 0x00, 32768, 0}));

TEST_F(PitTest, Mode3CountIsEvenAndWrapsExactlyTwicePerPeriod) {
  program(0xAE, 0x4D);
  uint16_t previous = latchAndRead();
  int wraps = 0;
  for (uint64_t clocks = 3; clocks <= 3 * 19886; clocks += 3) {
    clock.advanceTo(firstNanoAfter(0, clocks));
    uint16_t count = latchAndRead();
    ASSERT_EQ(count % 2, 0) << "at clock " << clocks;
    ASSERT_GE(count, 2);
    ASSERT_LE(count, 19886);
    if (count > previous) ++wraps;
    previous = count;
  }
  EXPECT_EQ(wraps, 6);
}

TEST_F(PitTest, LatchHoldsTheCountUntilBothBytesAreRead) {
  program(0xAE, 0x4D);
  clock.advanceTo(firstNanoAfter(0, 1000));
  pit.out(Pit::kControlPort, 0x00);
  clock.advanceTo(firstNanoAfter(0, 5000));
  pit.out(Pit::kControlPort, 0x00);  // a second latch before the read changes nothing
  EXPECT_EQ(pit.in(Pit::kChannel0Port), 0xDE);  // 17886 = 0x45DE
  clock.advanceTo(firstNanoAfter(0, 6000));
  EXPECT_EQ(pit.in(Pit::kChannel0Port), 0x45);
  // Free again: the next latch takes the count of now (clock 6000: 19886 - 12000).
  EXPECT_EQ(latchAndRead(), 7886);
}

}  // namespace
}  // namespace pc
