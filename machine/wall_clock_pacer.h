// wall_clock_pacer.h -- the standard pacer: machine time follows the steady wall clock.
//
// Machine time m maps to wall time start + (m - origin). idle() sleeps on a condition
// variable until the wall clock reaches `until`, or until wake(). A machine more than
// kMaxBehind behind the wall clock (a suspended process, a debugger, a slow stretch)
// does not race to catch up: the mapping is reset so that machine time `now` is the
// wall clock's now. The first idle() sets the mapping the same way. A wait that would
// end within kSlack of the wall clock's now is not slept (the machine then runs at
// most that far ahead, which no one sees; so short a sleep costs more than it saves:
// the retrace end, 64 us after its start, is one).
//
// Paused (pause(true), from any thread), the machine's time stands still: idle() waits
// until pause(false) and then maps machine time `now` to the wall clock's now, so the
// machine goes on where it stopped. A wake() meanwhile returns `now` at once (the
// machine takes what was posted, at the time it stopped) and the next idle() waits again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "machine/pacer.h"

namespace pc {

class WallClockPacer : public Pacer {
 public:
  using WallClock = std::chrono::steady_clock;
  static constexpr Nanos kMaxBehind = 250'000'000;  // 250 ms
  static constexpr Nanos kSlack = 1'000'000;         // 1 ms

  Nanos idle(Nanos now, Nanos until) override;
  void wake() override;
  void pause(bool on);

  // How often the mapping was reset because the machine fell behind (CPU thread).
  uint64_t resets() const { return resets_; }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool woken_ = false;  // guarded by mutex_
  bool paused_ = false;  // guarded by mutex_

  // CPU thread only.
  bool mapped_ = false;
  Nanos origin_ = 0;            // machine time ...
  WallClock::time_point start_;  // ... at this wall time
  uint64_t resets_ = 0;
};

}  // namespace pc
