// clock_test.cpp -- event order, ties, rescheduling from callbacks, time moving forward.
#include "machine/clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pc {
namespace {

struct Fired {
  std::string name;
  Nanos due;
  Nanos now;
  friend bool operator==(const Fired&, const Fired&) = default;
};

class ClockTest : public ::testing::Test {
 protected:
  Clock::Slot add(const std::string& name, std::function<void(Nanos)> extra = {}) {
    return clock.add(name, [this, name, extra](Nanos due) {
      log.push_back({name, due, clock.now()});
      if (extra) extra(due);
    });
  }
  Clock clock;
  std::vector<Fired> log;
};

TEST_F(ClockTest, FiresDueEventsInTimeOrderWithTiesInSlotOrder) {
  Clock::Slot a = add("a"), b = add("b"), c = add("c"), d = add("d");
  clock.schedule(c, 300);
  clock.schedule(a, 300);
  clock.schedule(d, 100);
  clock.schedule(b, 500);
  EXPECT_EQ(clock.next(), 100u);

  EXPECT_EQ(clock.runDue(99), 0);
  EXPECT_EQ(clock.runDue(300), 3);
  EXPECT_EQ(log, (std::vector<Fired>{{"d", 100, 0}, {"a", 300, 0}, {"c", 300, 0}}));
  EXPECT_EQ(clock.next(), 500u);
  EXPECT_EQ(clock.scheduledAt(a), kNever);  // a fired slot is free until scheduled again
  EXPECT_EQ(clock.runDue(1000), 1);
  EXPECT_EQ(clock.next(), kNever);
}

TEST_F(ClockTest, RescheduleAndCancelOverwriteTheSlotsTime) {
  Clock::Slot a = add("a"), b = add("b");
  clock.schedule(a, 100);
  clock.schedule(a, 400);  // one time per slot: the later call wins
  clock.schedule(b, 200);
  clock.cancel(b);
  EXPECT_EQ(clock.next(), 400u);
  clock.runDue(1000);
  EXPECT_EQ(log, (std::vector<Fired>{{"a", 400, 0}}));
}

TEST_F(ClockTest, CallbacksRescheduleThemselvesAndOtherSlots) {
  Clock::Slot tick = 0, other = 0, victim = 0;
  tick = add("tick", [&](Nanos due) { clock.schedule(tick, due + 100); });
  // At 150 `other` moves `victim` from 250 to 160 (still due in this run) and
  // schedules itself again past the end of the run.
  other = add("other", [&](Nanos due) {
    clock.schedule(victim, 160);
    clock.schedule(other, due + 1000);
  });
  victim = add("victim");
  clock.schedule(tick, 100);
  clock.schedule(other, 150);
  clock.schedule(victim, 250);

  EXPECT_EQ(clock.runDue(350), 5);
  EXPECT_EQ(log, (std::vector<Fired>{{"tick", 100, 0},
                                     {"other", 150, 0},
                                     {"victim", 160, 0},
                                     {"tick", 200, 0},
                                     {"tick", 300, 0}}));
  EXPECT_EQ(clock.next(), 400u);
  EXPECT_EQ(clock.scheduledAt(other), 1150u);
  EXPECT_EQ(clock.scheduledAt(victim), kNever);
}

TEST_F(ClockTest, CallbackCancellingADueEventPreventsIt) {
  Clock::Slot second = 0;
  add("first", [&](Nanos) { clock.cancel(second); });
  second = add("second");
  clock.schedule(0, 10);
  clock.schedule(second, 10);  // a tie, but the lower slot runs first and cancels it
  EXPECT_EQ(clock.runDue(10), 1);
  EXPECT_EQ(clock.next(), kNever);
}

TEST_F(ClockTest, TimeMovesOnlyForward) {
  Clock::Slot a = add("a");
  clock.advanceTo(50);
  clock.advanceTo(20);
  EXPECT_EQ(clock.now(), 50u);
  clock.advanceBy(7);
  EXPECT_EQ(clock.now(), 57u);

  clock.schedule(a, 1000);
  clock.advanceTo(clock.next());
  EXPECT_EQ(clock.now(), 1000u);
  EXPECT_EQ(clock.runDue(clock.now()), 1);
  EXPECT_EQ(log, (std::vector<Fired>{{"a", 1000, 1000}}));
}

}  // namespace
}  // namespace pc
