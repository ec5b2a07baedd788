// pacer_test.cpp -- the wall-clock pacer: polls and waits sleep instead of spinning,
// the mapping resets after a stall, and a wake ends a wait early.
#include "machine/wall_clock_pacer.h"

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <thread>

#include "machine/pc.h"

namespace pc {
namespace {

using Wall = std::chrono::steady_clock;

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double Since(Wall::time_point t) { return std::chrono::duration<double>(Wall::now() - t).count(); }

// The program's page flip, ten frames long, under the pacer: the thread sleeps through
// it (little CPU time of its own) and every wait ends within the retrace pulse.
TEST(WallClockPacer, AMultiFrameRetraceWaitSleepsAndEndsWithinThePulse) {
  WallClockPacer pacer;
  Machine m{Machine::Config{}};
  m.setPacer(&pacer);
  m.out(0x43, 0x36);  // the program's 60 Hz tick runs meanwhile
  m.out(0x40, 0xAE);
  m.out(0x40, 0x4D);
  constexpr int kFrames = 10;
  const Wall::time_point wallStart = Wall::now();
  const double cpuStart = ThreadCpuSeconds();
  const Nanos machineStart = m.clock().now();
  for (int f = 0; f < kFrames; ++f) {
    while (m.in(0x3DA) & Vga::kStatusRetrace) {
    }
    while (!(m.in(0x3DA) & Vga::kStatusRetrace)) {
    }
    const Nanos t = m.clock().now() - 1000;  // when the read that saw it was made
    const uint64_t frame = m.vga().framesScanned() - 1;
    EXPECT_GE(t, Vga::retraceStart(frame)) << f;
    EXPECT_LT(t, Vga::retraceEnd(frame)) << f;
  }
  const double cpu = ThreadCpuSeconds() - cpuStart;
  const double wall = Since(wallStart);
  const double machine = static_cast<double>(m.clock().now() - machineStart) / 1e9;
  EXPECT_GT(machine, (kFrames - 1) / 70.1);
  EXPECT_GE(wall, machine * 0.99 - 0.002) << "paced: no faster than the machine's time";
  EXPECT_LT(cpu, 0.02) << cpu * 1e3 << " ms of CPU in " << wall * 1e3 << " ms";
}

TEST(WallClockPacer, AMachineFarBehindResetsThePacingInsteadOfRacing) {
  WallClockPacer pacer;
  const Nanos ms = 1'000'000;
  EXPECT_EQ(pacer.idle(0, 1 * ms), 1 * ms);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a stall: 300 ms behind
  const Wall::time_point t = Wall::now();
  EXPECT_EQ(pacer.idle(2 * ms, 22 * ms), 22 * ms);
  EXPECT_GE(Since(t), 0.020) << "the 20 ms were waited for, not raced through";
  EXPECT_EQ(pacer.resets(), 1u);
  // A little behind (less than 250 ms) is caught up: no reset, no wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(pacer.idle(23 * ms, 24 * ms), 24 * ms);
  EXPECT_EQ(pacer.resets(), 1u);
}

TEST(WallClockPacer, AWakeEndsAWaitEarlyAtTheWallClocksMachineTime) {
  WallClockPacer pacer;
  const Nanos s = 1'000'000'000;
  const Wall::time_point t = Wall::now();
  // The first look at the clock maps machine time 0 to now, before the waker starts, so
  // however late this thread gets to the wait, the wake comes 50 ms of machine time in.
  EXPECT_EQ(pacer.idle(0, 1), 1u);
  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pacer.wake();
  });
  const Nanos reached = pacer.idle(1, 600 * s);
  waker.join();
  EXPECT_LT(Since(t), 300.0);
  EXPECT_GE(reached, 50'000'000u);
  EXPECT_LT(reached, 600 * s);
  // A wake with no wait in progress makes the next one return at once.
  pacer.wake();
  EXPECT_LT(pacer.idle(reached, reached + 600 * s), reached + 600 * s);
}

// A key posted while the machine waits for an interrupt, with nothing else to raise
// one, ends the wait: the pacer's sleep does not swallow it.
TEST(WallClockPacer, APostedKeyEndsAWaitForInterrupt) {
  WallClockPacer pacer;
  Machine m{Machine::Config{}};
  m.setPacer(&pacer);
  Nanos stamped = kNever;
  m.setKeyObserver([&](uint8_t, Nanos t, uint64_t) { stamped = t; });
  m.out(0x43, 0x34);  // a control word without its count: the timer stops
  const Nanos start = m.clock().now();
  // Map the machine's time to the wall clock now, before the typist starts: the key is
  // then stamped 30 ms of wall time after `start`, however late this thread waits.
  EXPECT_EQ(pacer.idle(start, start + 1), start + 1);
  std::thread typist([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    m.postKey(0x1E);
  });
  m.waitForInterrupt();
  typist.join();
  EXPECT_EQ(m.cpu().interruptsTaken(), 1u);
  EXPECT_FALSE(m.keyboard().outputFull()) << "the BIOS's handler took the byte";
  EXPECT_GE(stamped, start + 25'000'000) << "paced: the key came 30 ms of wall time in";
  EXPECT_EQ(m.clock().now(), stamped + 1000) << "the handler's read of 0x60";
}

// Paused, the machine's time stands still however long the pause: a wait ends only
// with the pause, a wake meanwhile returns the time it stopped at, and after the pause
// the machine goes on from there, paced from the wall clock's now (no race to catch up).
TEST(WallClockPacer, APauseStopsTheMachinesTimeAndItGoesOnWhereItStopped) {
  WallClockPacer pacer;
  const Nanos ms = 1'000'000;
  EXPECT_EQ(pacer.idle(0, 1 * ms), 1 * ms);
  // A pause that comes during a wait ends the wait where it is.
  std::thread pauser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    pacer.pause(true);
  });
  const Nanos stopped = pacer.idle(1 * ms, 10'000 * ms);
  pauser.join();
  EXPECT_GE(stopped, 25 * ms);
  EXPECT_LT(stopped, 1'000 * ms);
  // A wake while paused: the time it stopped at, at once.
  pacer.wake();
  EXPECT_EQ(pacer.idle(stopped, stopped + 10 * ms), stopped);
  // The pause lasts 300 ms of wall time; none of it reaches the machine.
  const Wall::time_point pausedAt = Wall::now();
  std::thread resumer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pacer.pause(false);
  });
  EXPECT_EQ(pacer.idle(stopped, stopped + 20 * ms), stopped + 20 * ms);
  resumer.join();
  EXPECT_GE(Since(pausedAt), 0.300 + 0.020) << "waited for the end of the pause and then the 20 ms";
  EXPECT_EQ(pacer.resets(), 0u) << "a pause is no stall";
}

}  // namespace
}  // namespace pc
