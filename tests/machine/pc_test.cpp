// pc_test.cpp -- the assembled machine: interrupt dispatch and nesting, BIOS handlers, waiting.
#include "machine/pc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "machine/wall_clock_pacer.h"

namespace pc {
namespace {

// Runs a whole Machine through its ports, CPU and clock and checks which interrupts are taken, in
// what order and at what exact machine time. A request, from a test, a clock event or a key, is
// dispatched at an interrupt point such as service(), a port access or a wait, and the handler
// then has to end it with an EOI. Time is simulated and starts at 0, so results are compared to
// the nanosecond. The poll tests check that repeated status reads skip ahead to the next change.
// The key tests record the time and interrupt point at which each key entered, then feed those
// stamps to a second machine that must behave identically.
constexpr Nanos kMs = 1'000'000;

// Time of the k-th IRQ 0 after a divisor was loaded at time 0.
Nanos tickTime(uint64_t k, uint64_t divisor) { return k * divisor * 1'000'000'000 / Pit::kInputHz; }

// Each test gets a fresh machine with the BIOS handlers already on the timer and keyboard vectors,
// so a test that installs nothing exercises those.
class MachineTest : public ::testing::Test {
 protected:
  // Gives each vector its own code address, 0x100 times its number: vector 9 lands at 0008:0900.
  // Both steps are needed, since a vector that points at an address without code faults when it is
  // taken.
  void handle(uint8_t vector, std::function<void()> body) {
    FarAddress a{0x0008, 0x100u * vector};
    m.cpu().defineCode(a, std::move(body));
    m.cpu().setVector(vector, a);
  }
  // Copies the BIOS tick counter out of raw machine memory; memcpy avoids any alignment or
  // aliasing assumption about that address.
  uint32_t ticks() {
    uint32_t t;
    std::memcpy(&t, m.memory().raw() + Machine::kBiosTickCount, 4);
    return t;
  }
  // The divisor goes in low byte first: 0x4DAE is 19886, and 1193180 / 19886 gives about 60 ticks
  // a second. Writes cost no time, so the new period counts from the clock value at the call.
  void setTimer60() {
    m.out(0x43, 0x36);
    m.out(0x40, 0xAE);
    m.out(0x40, 0x4D);
  }
  // Non-specific EOI: it ends the highest-priority line in service. A handler that leaves it out
  // keeps its own line and all lower ones blocked.
  void eoi() { m.out(0x20, 0x20); }

  Machine m{Machine::Config{}};
  std::vector<std::string> log;
};

TEST_F(MachineTest, ServiceTakesRequestsInPriorityOrderWithTheFlagClearInside) {
  m.out(0x21, 0x00);
  for (uint8_t v : {8, 9, 15}) {
    handle(v, [this, v] {
      log.push_back(std::to_string(v) + (m.cpu().interruptFlag() ? " if=1" : " if=0"));
      eoi();
    });
  }
  // Requested lowest priority first, so the expected log can come only from the controller's
  // priorities and not from the order of arrival.
  for (int line : {7, 1, 0}) m.pic().request(line);
  m.service();
  EXPECT_EQ(log, (std::vector<std::string>{"8 if=0", "9 if=0", "15 if=0"}));
  EXPECT_TRUE(m.cpu().interruptFlag());
  EXPECT_EQ(m.cpu().depth(), 0);
  EXPECT_EQ(m.pic().isr(), 0);
}

TEST_F(MachineTest, NothingIsTakenWhileTheFlagIsClear) {
  handle(8, [this] {
    log.push_back("8");
    eoi();
  });
  // The request stays pending in the controller while the flag is clear, which is why one
  // service() after setting it again finds the interrupt.
  m.cpu().setInterruptFlag(false);
  m.pic().request(0);
  m.service();
  m.in(0x21);  // every port access is an interrupt point
  EXPECT_TRUE(log.empty());
  m.cpu().setInterruptFlag(true);
  m.service();
  EXPECT_EQ(log, std::vector<std::string>{"8"});
}

// One nesting scenario: the handler of `first` raises other lines from inside itself, and
// `expected` is the full enter/leave log with call depth and interrupt flag.
struct NestCase {
  std::string name;
  int first;                 // the line whose handler does the work
  bool enables;              // whether that handler sets the flag again
  std::vector<int> raises;   // lines it requests before its interrupt point
  std::vector<std::string> expected;
};

class NestingTest : public MachineTest, public ::testing::WithParamInterface<NestCase> {};

TEST_P(NestingTest, OnlyHigherPriorityNestsAndOnlyWhenTheHandlerEnables) {
  const NestCase& nc = GetParam();
  m.out(0x21, 0x00);
  // Lets only the first entry do the work. In OwnLineWaitsForItsEoi the same handler runs twice;
  // without this it would request its own line on every entry and never finish.
  bool done = false;
  for (int line : {0, 1, 7}) {
    uint8_t v = static_cast<uint8_t>(Pic::kVectorBase + line);
    handle(v, [this, &nc, &done, line, v] {
      std::string name = std::to_string(v);
      log.push_back("enter " + name + " depth " + std::to_string(m.cpu().depth()));
      if (line == nc.first && !done) {
        done = true;
        // Taking an interrupt clears the flag, so nothing can nest until the handler sets it
        // again.
        if (nc.enables) m.cpu().setInterruptFlag(true);
        for (int r : nc.raises) m.pic().request(r);
        m.service();
      }
      log.push_back("leave " + name + (m.cpu().interruptFlag() ? " if=1" : " if=0"));
      eoi();
    });
  }
  m.pic().request(nc.first);
  m.service();
  EXPECT_EQ(log, nc.expected);
  EXPECT_TRUE(m.cpu().interruptFlag());
  EXPECT_EQ(m.pic().isr(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NestingTest,
    ::testing::Values(
        NestCase{"TimerNestsInKeyboardButTheCardWaits", 1, true, {0, 7},
                 {"enter 9 depth 1", "enter 8 depth 2", "leave 8 if=0", "leave 9 if=1", "enter 15 depth 1",
                  "leave 15 if=0"}},
        NestCase{"NoNestingWithTheFlagClear", 1, false, {0},
                 {"enter 9 depth 1", "leave 9 if=0", "enter 8 depth 1", "leave 8 if=0"}},
        NestCase{"TimerAndKeyboardNestInTheCardInPriorityOrder", 7, true, {1, 0},
                 {"enter 15 depth 1", "enter 8 depth 2", "leave 8 if=0", "enter 9 depth 2", "leave 9 if=0",
                  "leave 15 if=1"}},
        NestCase{"OwnLineWaitsForItsEoi", 1, true, {1},
                 {"enter 9 depth 1", "leave 9 if=1", "enter 9 depth 1", "leave 9 if=0"}}),
    [](const auto& info) { return info.param.name; });

TEST_F(MachineTest, VectorWithoutCodeIsAFault) {
  // An address that no defineCode() call covers, so dispatch finds nothing to run.
  m.cpu().setVector(8, FarAddress{0x0123, 0x4567});
  m.pic().request(0);
  EXPECT_THROW(m.service(), Fault);
  EXPECT_TRUE(m.cpu().interruptFlag()) << "the flag is restored on the way out";
}

TEST_F(MachineTest, BiosTimerHandlerCountsTicksAndEndsTheInterrupt) {
  for (uint64_t k = 1; k <= 3; ++k) {
    m.waitForInterrupt();
    // With no timer setup the channel already runs at divisor 65536 from time 0, a tick about
    // every 54.9 ms. The exact match also shows that the BIOS handler uses no machine time.
    EXPECT_EQ(m.clock().now(), tickTime(k, 65536));
    EXPECT_EQ(ticks(), k);
    EXPECT_EQ(m.pic().isr(), 0);
  }
  setTimer60();
  Nanos loaded = m.clock().now();
  m.waitForInterrupt();
  // Reprogramming drops what was left of the old period: the next tick comes one full new period,
  // about 16.67 ms, after the load.
  EXPECT_EQ(m.clock().now(), loaded + tickTime(1, 19886));
  EXPECT_EQ(ticks(), 4u);
}

TEST_F(MachineTest, BiosKeyboardHandlerReadsEachByteAndEndsTheInterrupt) {
  ASSERT_TRUE(m.postKey(0x1E));
  ASSERT_TRUE(m.postKey(0x9E));
  m.service();
  EXPECT_EQ(m.cpu().interruptsTaken(), 2u);
  EXPECT_EQ(m.keyboard().queued(), 0u);
  EXPECT_FALSE(m.keyboard().outputFull());
  EXPECT_EQ(m.pic().isr(), 0);
  // The data port goes on returning the last byte after it has been taken, so this read yields
  // 0x9E again although the output buffer is empty.
  EXPECT_EQ(m.in(0x60), 0x9E);
}

TEST_F(MachineTest, WaitForInterruptPassesEventsThatRaiseNothing) {
  setTimer60();
  int quiet = 0;
  // An event that requests no interrupt. The wait has to run it at 1 ms and carry on to the timer
  // tick at about 16.67 ms.
  Clock::Slot slot = m.clock().add("quiet", [&](Nanos) { ++quiet; });
  m.clock().schedule(slot, 1 * kMs);
  m.waitForInterrupt();
  EXPECT_EQ(quiet, 1);
  EXPECT_EQ(m.clock().now(), tickTime(1, 19886));
  EXPECT_EQ(m.cpu().interruptsTaken(), 1u);
}

TEST_F(MachineTest, WaitForInterruptReturnsAtTheEventThatInterrupts) {
  setTimer60();
  m.out(0x21, 0x00);
  handle(11, [this] {
    log.push_back("11");
    eoi();
  });
  Clock::Slot slot = m.clock().add("irq3", [this](Nanos) { m.pic().request(3); });
  m.clock().schedule(slot, 5 * kMs);
  m.waitForInterrupt();
  // The event at 5 ms comes well before the first 60 Hz tick, so the wait must stop there and not
  // at the tick.
  EXPECT_EQ(m.clock().now(), 5 * kMs);
  EXPECT_EQ(log, std::vector<std::string>{"11"});
}

TEST_F(MachineTest, WaitForInterruptReturnsAtOnceWhenOneIsTakenAtItsFirstPoint) {
  // Already pending when the wait begins, so it is taken before any time is let pass.
  m.postKey(0x01);
  m.waitForInterrupt();
  EXPECT_EQ(m.clock().now(), Machine::Config{}.portReadCost) << "only the BIOS handler's read of 0x60";
  EXPECT_EQ(m.cpu().interruptsTaken(), 1u);
}

TEST_F(MachineTest, WaitForInterruptWithTheFlagClearIsAFault) {
  m.cpu().setInterruptFlag(false);
  // With the flag clear no interrupt could end the wait, so it has to fail instead of running on.
  EXPECT_THROW(m.waitForInterrupt(), Fault);
}

TEST_F(MachineTest, DelayLetsExactlyThatMuchTimePassTakingInterrupts) {
  setTimer60();
  m.delay(100 * kMs);
  EXPECT_EQ(m.clock().now(), 100 * kMs);
  EXPECT_EQ(ticks(), 6u);  // 6 * 19886 / 1193180 s = 99.998 ms
}

TEST_F(MachineTest, TicksThatCannotBeTakenAreLost) {
  setTimer60();
  m.cpu().setInterruptFlag(false);
  m.delay(100 * kMs);
  EXPECT_EQ(ticks(), 0u);
  m.cpu().setInterruptFlag(true);
  m.service();
  // The controller keeps one request per line, so the six ticks that fell due in 100 ms collapse
  // into a single pending one.
  EXPECT_EQ(ticks(), 1u);
}

TEST_F(MachineTest, PortReadCostsOneBusCycleAndWritesNothing) {
  Nanos t = m.clock().now();
  m.out(0x21, 0xB8);
  EXPECT_EQ(m.clock().now(), t);
  m.in(0x21);
  EXPECT_EQ(m.clock().now(), t + 1000);
}


// --- Polls ---------------------------------------------------------------------------

// The program's page flip: a wait for the display, then one for the retrace start.
int WaitRetraceStart(Machine& m) {
  // Starts at 1 to count the read that ends the loop, for which the loop body does not run.
  int reads = 1;
  while (!(m.in(0x3DA) & Vga::kStatusRetrace)) ++reads;
  return reads;
}
int WaitDisplayActive(Machine& m) {
  int reads = 1;
  while (m.in(0x3DA) & Vga::kStatusRetrace) ++reads;
  return reads;
}

// A plain read costs 1 microsecond, so waiting out several milliseconds of a frame would take
// thousands of them. The small counts hold only because a repeated, unchanged read moves the clock
// on to a change in the status, and the exact times show that it does not overshoot.
TEST_F(MachineTest, AWaitForTheRetraceOrTheDisplayCostsAFewReads) {
  m.delay(Vga::lineStart(5) + 100);  // in the shown part of a line
  EXPECT_EQ(WaitRetraceStart(m), 5) << "shown twice, blanked twice, then the retrace";
  EXPECT_EQ(m.clock().now(), Vga::retraceStart(0) + 1000) << "the read that sees it, plus its bus cycle";
  // Straight after it (the same poll, as far as the port can tell): at the retrace's end.
  EXPECT_EQ(WaitDisplayActive(m), 2);
  EXPECT_EQ(m.clock().now(), Vga::retraceEnd(0) + 1000);
  for (uint64_t frame = 1; frame <= 3; ++frame) {
    EXPECT_LE(WaitRetraceStart(m), 10) << "(the BIOS's tick, 55 ms in, starts the poll anew)";
    EXPECT_EQ(m.clock().now(), Vga::retraceStart(frame) + 1000);
    EXPECT_LE(WaitDisplayActive(m), 2);
    EXPECT_EQ(m.clock().now(), Vga::retraceEnd(frame) + 1000);
  }
  // Twice the same wait: the second sees the retrace at once.
  m.delay(Vga::lineStart(4 * Vga::kLinesPerFrame + 10) - m.clock().now());
  // The write breaks the run of reads, so the next one starts a new poll and the count of 5 is the
  // same as from a fresh start.
  m.out(0x3D4, 0x0C);
  EXPECT_EQ(WaitRetraceStart(m), 5);
  EXPECT_EQ(WaitRetraceStart(m), 1);
  // Two bus cycles past the retrace start: one for the read that saw it and one for the single
  // read of the second wait.
  EXPECT_EQ(m.clock().now(), Vga::retraceStart(4) + 2000);
  // A wait for the blanking's end after it: on at the next frame's first shown dots.
  int reads = 1;
  while (m.in(0x3DA) != 0x00) ++reads;
  EXPECT_LE(reads, 6);
  // Zero needs both the retrace and the blanking to be over, hence the first line of frame 5.
  EXPECT_EQ(m.clock().now(), Vga::lineStart(5 * Vga::kLinesPerFrame) + 1000);
}

TEST_F(MachineTest, APollIsInterruptedOnTimeAndGoesOn) {
  m.out(0x21, 0x00);
  std::vector<Nanos> taken;
  handle(11, [&] {
    taken.push_back(m.clock().now());
    eoi();
  });
  Clock::Slot slot = m.clock().add("irq3", [this](Nanos) { m.pic().request(3); });
  // Falls inside the stretch the poll would otherwise skip in one go, as the first retrace starts
  // later than 5 ms.
  m.clock().schedule(slot, 5 * kMs);
  EXPECT_LE(WaitRetraceStart(m), 10);
  EXPECT_EQ(taken, std::vector<Nanos>{5 * kMs}) << "the handler ran at its event, not at the retrace";
  EXPECT_EQ(m.clock().now(), Vga::retraceStart(0) + 1000);
}

TEST_F(MachineTest, OtherAccessesBetweenReadsAreNoPoll) {
  m.delay(Vga::lineStart(5) + 100);
  const Nanos start = m.clock().now();
  for (int i = 0; i < 10; ++i) {
    m.in(0x3DA);
    m.out(0x3D4, 0x0C);  // a write between the reads: each read is a first one
  }
  EXPECT_EQ(m.clock().now(), start + 10 * 1000);
}

TEST_F(MachineTest, AProbeOfAnEmptyPortCostsItsReads) {
  // The same value comes back a hundred times, yet only the bus cycles pass: repeated reads of
  // this port do not skip ahead to the next event.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(m.in(0x2E0), 0xFF);
  EXPECT_EQ(m.clock().now(), 100 * 1000u);
}

TEST_F(MachineTest, AKeyboardStatusPollWaitsForTheKey) {
  m.cpu().setInterruptFlag(false);  // the program polls; the BIOS handler stays out
  // Interrupt points are numbered, and a scheduled key names both its time and its point, so the
  // trace below counts on from here.
  const uint64_t p = m.points();
  // The poll's reads are points p+1, p+2 and p+3, which waits; p+4 is at 3 ms.
  m.scheduleKey(0x1E, 3 * kMs, p + 4);
  int reads = 1;
  while (!(m.in(0x64) & 1)) ++reads;
  EXPECT_EQ(reads, 3);
  EXPECT_EQ(m.clock().now(), 3 * kMs + 1000);
  EXPECT_EQ(m.in(0x60), 0x1E);
}

// --- Keys: stamps and replay -----------------------------------------------------------

struct Stamp {
  uint8_t byte;
  Nanos time;
  // Needed beside the time because port writes are interrupt points that cost no time, so several
  // points can share one clock value.
  uint64_t point;
  // Lets whole stamp vectors be compared with EXPECT_EQ.
  friend bool operator==(const Stamp&, const Stamp&) = default;
};

TEST_F(MachineTest, PostedKeysEnterAtTheNextInterruptPointStamped) {
  std::vector<Stamp> stamps;
  m.setKeyObserver([&](uint8_t b, Nanos t, uint64_t point) { stamps.push_back({b, t, point}); });
  m.delay(2 * kMs);
  ASSERT_TRUE(m.postKey(0x1E));
  EXPECT_TRUE(stamps.empty()) << "nothing enters between interrupt points";
  const uint64_t p = m.points();
  m.service();
  // Stamped with the time at which service() ran and with the number of its one new point, p + 1.
  EXPECT_EQ(stamps, (std::vector<Stamp>{{0x1E, 2 * kMs, p + 1}}));
}

// A program that reads its keys in its handler and logs when, waiting and polling
// between, until it has seen six bytes and three frames more: its log is the same for
// the posted keys and for their replay.
class KeyReplayTest : public MachineTest {
 protected:
  // Takes the machine as a parameter because the original and its replay both run it. The handler
  // holds references to `seen` and `machine`, so callers only query the machine after this
  // returns.
  std::vector<std::string> runProgram(Machine& machine) {
    std::vector<std::string> seen;
    FarAddress a{0x0008, 0x900};
    machine.cpu().defineCode(a, [&] {
      uint8_t b = machine.in(0x60);
      // An entry reads byte@time#point, taken after the port read, so a key that enters even one
      // point or one bus cycle off changes the log.
      seen.push_back(std::to_string(b) + "@" + std::to_string(machine.clock().now()) + "#" +
                     std::to_string(machine.points()));
      machine.out(0x20, 0x20);
    });
    machine.cpu().setVector(9, a);
    machine.out(0x43, 0x36);
    machine.out(0x40, 0xAE);
    machine.out(0x40, 0x4D);
    // `after` counts passes begun once six bytes are in, so three full passes follow the last key.
    // The cap on `frame` ends the run if the keys never come.
    for (int after = 0, frame = 0; after < 3 && frame < 20000; ++frame) {
      if (seen.size() >= 6) ++after;
      machine.waitForInterrupt();
      while (machine.in(0x3DA) & Vga::kStatusRetrace) {
      }
      while (!(machine.in(0x3DA) & Vga::kStatusRetrace)) {
      }
      machine.delay(3 * kMs);
    }
    return seen;
  }
};

TEST_F(KeyReplayTest, ScheduledKeysReplayPostedOnesExactly) {
  // Keys posted from another thread while the machine runs paced to the wall clock.
  WallClockPacer pacer;
  Machine live{Machine::Config{}};
  // Pacing ties machine time to the wall clock, so keys typed 23 ms apart arrive spread over
  // several frames.
  live.setPacer(&pacer);
  std::vector<Stamp> stamps;
  live.setKeyObserver([&](uint8_t b, Nanos t, uint64_t point) { stamps.push_back({b, t, point}); });
  std::thread typist([&] {
    for (uint8_t b : {0x1E, 0x9E, 0x30, 0xB0, 0x2E, 0xAE}) {
      std::this_thread::sleep_for(std::chrono::milliseconds(23));
      live.postKey(b);
    }
  });
  std::vector<std::string> original = runProgram(live);
  typist.join();
  // Both counts are asserted, since a key that arrived after the run had ended would leave nothing
  // meaningful to replay.
  ASSERT_EQ(stamps.size(), 6u) << "the keys came within the run";
  ASSERT_EQ(original.size(), 6u);

  Machine replay{Machine::Config{}};
  std::vector<Stamp> replayed;
  replay.setKeyObserver([&](uint8_t b, Nanos t, uint64_t point) { replayed.push_back({b, t, point}); });
  // The replay has no pacer and no second thread; the recorded time and point of each key are all
  // that decides when it enters.
  for (const Stamp& s : stamps) replay.scheduleKey(s.byte, s.time, s.point);
  EXPECT_EQ(runProgram(replay), original);
  EXPECT_EQ(replayed, stamps);
  EXPECT_EQ(replay.clock().now(), live.clock().now());
  // Equal clocks and point counts at the end show that the two runs also agree after the last key,
  // which the log alone would not cover.
  EXPECT_EQ(replay.points(), live.points());
}

// Keys a clock event enters (a host's script) are observed at the point that ran the
// event, and replay as posted ones do.
TEST_F(KeyReplayTest, KeysEnteredByAClockEventAreStampedAndReplayExactly) {
  Machine scripted{Machine::Config{}};
  std::vector<Stamp> stamps;
  scripted.setKeyObserver([&](uint8_t b, Nanos t, uint64_t point) { stamps.push_back({b, t, point}); });
  const std::vector<uint8_t> bytes{0x1E, 0x9E, 0x30, 0xB0, 0x2E, 0xAE};
  size_t next = 0;
  std::vector<uint64_t> ranAt;  // the interrupt point of each event
  // Declared before the event is added because the callback captures it by reference to reschedule
  // itself.
  Clock::Slot slot = 0;
  slot = scripted.clock().add("script", [&](Nanos) {
    ranAt.push_back(scripted.points());
    scripted.keyNow(bytes[next++]);
    // Reschedules only while bytes remain, so `next` never runs past the end. The first key is due
    // at 17 ms and the others follow 23 ms apart.
    if (next < bytes.size()) scripted.clock().schedule(slot, scripted.clock().now() + 23 * kMs);
  });
  scripted.clock().schedule(slot, 17 * kMs);
  std::vector<std::string> original = runProgram(scripted);
  ASSERT_EQ(stamps.size(), bytes.size());
  ASSERT_EQ(original.size(), bytes.size());
  // The key must carry the number of the point that ran its event, not that of a later one, or the
  // replay would enter it too late.
  for (size_t i = 0; i < stamps.size(); ++i) EXPECT_EQ(stamps[i].point, ranAt[i]) << i;

  Machine replay{Machine::Config{}};
  for (const Stamp& s : stamps) replay.scheduleKey(s.byte, s.time, s.point);
  EXPECT_EQ(runProgram(replay), original);
  EXPECT_EQ(replay.points(), scripted.points());
}

}  // namespace
}  // namespace pc
