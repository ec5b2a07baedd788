// watchdog_test.cpp -- the headless host's wall-clock watch: quiet while machine time
// moves, acting once when it stands still.
#include "host/session/watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace host {
namespace {

using namespace std::chrono_literals;

TEST(Watchdog, ActsOnceWhenMachineTimeStandsStillAndNotWhileItMoves) {
  pc::Machine m{pc::Machine::Config{}};
  std::atomic<int> calls{0};
  std::atomic<pc::Nanos> at{0};
  {
    Watchdog w(m, 200ms, [&](pc::Nanos t, uint64_t) {
      at = t;
      ++calls;
    });
    // Machine time moves for a second of wall time, in steps well under the limit.
    const auto until = std::chrono::steady_clock::now() + 1s;
    while (std::chrono::steady_clock::now() < until) {
      m.delay(1'000'000);
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(calls.load(), 0) << "time moved: no action";
    const pc::Nanos stoodAt = m.clock().now();
    // Then it stands still (the CPU thread blocked, say).
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (calls.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(at.load(), stoodAt);
  }
}

TEST(Watchdog, EndsQuietlyWithTheRun) {
  pc::Machine m{pc::Machine::Config{}};
  std::atomic<int> calls{0};
  { Watchdog w(m, 10s, [&](pc::Nanos, uint64_t) { ++calls; }); }
  EXPECT_EQ(calls.load(), 0);
}

}  // namespace
}  // namespace host
