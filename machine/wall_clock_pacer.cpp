// wall_clock_pacer.cpp -- machine time paced to the steady wall clock.
#include "machine/wall_clock_pacer.h"

#include <algorithm>

namespace pc {

Nanos WallClockPacer::idle(Nanos now, Nanos until) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (paused_) {
    cv_.wait(lock, [this] { return !paused_ || woken_; });
    if (paused_) {
      woken_ = false;
      return now;
    }
    mapped_ = false;  // on from here, as if the pause had not been
  }
  const WallClock::time_point wall = WallClock::now();
  const auto machineAt = [this](WallClock::time_point w) {
    return origin_ + static_cast<Nanos>(std::max<int64_t>(
                         0, std::chrono::duration_cast<std::chrono::nanoseconds>(w - start_).count()));
  };
  if (!mapped_ || machineAt(wall) > now + kMaxBehind) {
    if (mapped_) ++resets_;
    mapped_ = true;
    origin_ = now;
    start_ = wall;
  }
  const WallClock::time_point deadline = start_ + std::chrono::nanoseconds(until - origin_);
  if (deadline <= wall + std::chrono::nanoseconds(kSlack) && !woken_) return until;
  if (cv_.wait_until(lock, deadline, [this] { return woken_ || paused_; })) {
    woken_ = false;  // (paused: the next idle() waits for the end of the pause)
    return std::clamp(machineAt(WallClock::now()), now, until);
  }
  return until;
}

void WallClockPacer::pause(bool on) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = on;
  }
  cv_.notify_one();
}

void WallClockPacer::wake() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The flag stays set until an idle() consumes it, so a wake() that comes before the wait is
    // not lost.
    woken_ = true;
  }
  cv_.notify_one();
}

}  // namespace pc
