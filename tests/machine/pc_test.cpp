// pc_test.cpp -- the assembled machine: interrupt dispatch and nesting, BIOS handlers, waiting.
#include "machine/pc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace pc {
namespace {

constexpr Nanos kMs = 1'000'000;

// Time of the k-th IRQ 0 after a divisor was loaded at time 0.
Nanos tickTime(uint64_t k, uint64_t divisor) { return k * divisor * 1'000'000'000 / Pit::kInputHz; }

class MachineTest : public ::testing::Test {
 protected:
  void handle(uint8_t vector, std::function<void()> body) {
    FarAddress a{0x0008, 0x100u * vector};
    m.cpu().defineCode(a, std::move(body));
    m.cpu().setVector(vector, a);
  }
  uint32_t ticks() {
    uint32_t t;
    std::memcpy(&t, m.memory().raw() + Machine::kBiosTickCount, 4);
    return t;
  }
  void setTimer60() {
    m.out(0x43, 0x36);
    m.out(0x40, 0xAE);
    m.out(0x40, 0x4D);
  }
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
  m.cpu().setInterruptFlag(false);
  m.pic().request(0);
  m.service();
  m.in(0x21);  // every port access is an interrupt point
  EXPECT_TRUE(log.empty());
  m.cpu().setInterruptFlag(true);
  m.service();
  EXPECT_EQ(log, std::vector<std::string>{"8"});
}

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
  bool done = false;
  for (int line : {0, 1, 7}) {
    uint8_t v = static_cast<uint8_t>(Pic::kVectorBase + line);
    handle(v, [this, &nc, &done, line, v] {
      std::string name = std::to_string(v);
      log.push_back("enter " + name + " depth " + std::to_string(m.cpu().depth()));
      if (line == nc.first && !done) {
        done = true;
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
  m.cpu().setVector(8, FarAddress{0x0123, 0x4567});
  m.pic().request(0);
  EXPECT_THROW(m.service(), Fault);
  EXPECT_TRUE(m.cpu().interruptFlag()) << "the flag is restored on the way out";
}

TEST_F(MachineTest, BiosTimerHandlerCountsTicksAndEndsTheInterrupt) {
  for (uint64_t k = 1; k <= 3; ++k) {
    m.waitForInterrupt();
    EXPECT_EQ(m.clock().now(), tickTime(k, 65536));
    EXPECT_EQ(ticks(), k);
    EXPECT_EQ(m.pic().isr(), 0);
  }
  setTimer60();
  Nanos loaded = m.clock().now();
  m.waitForInterrupt();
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
  EXPECT_EQ(m.in(0x60), 0x9E);
}

TEST_F(MachineTest, WaitForInterruptPassesEventsThatRaiseNothing) {
  setTimer60();
  int quiet = 0;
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
  EXPECT_EQ(m.clock().now(), 5 * kMs);
  EXPECT_EQ(log, std::vector<std::string>{"11"});
}

TEST_F(MachineTest, WaitForInterruptReturnsAtOnceWhenOneIsTakenAtItsFirstPoint) {
  m.postKey(0x01);
  m.waitForInterrupt();
  EXPECT_EQ(m.clock().now(), Machine::Config{}.portReadCost) << "only the BIOS handler's read of 0x60";
  EXPECT_EQ(m.cpu().interruptsTaken(), 1u);
}

TEST_F(MachineTest, WaitForInterruptWithTheFlagClearIsAFault) {
  m.cpu().setInterruptFlag(false);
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
  EXPECT_EQ(ticks(), 1u);
}

TEST_F(MachineTest, PortReadCostsOneBusCycleAndWritesNothing) {
  Nanos t = m.clock().now();
  m.out(0x21, 0xB8);
  EXPECT_EQ(m.clock().now(), t);
  m.in(0x21);
  EXPECT_EQ(m.clock().now(), t + 1000);
}

}  // namespace
}  // namespace pc
