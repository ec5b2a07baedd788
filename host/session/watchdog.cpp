// watchdog.cpp -- the wall-clock watch over a run's machine time.
#include "host/session/watchdog.h"

#include <algorithm>

namespace host {

// thread_ is the class's last member, so everything watch() uses, mutex_ and ending_ included, is
// built before the thread starts.
Watchdog::Watchdog(const pc::Machine& machine, std::chrono::milliseconds limit, Stalled stalled)
    : machine_(machine), limit_(limit), stalled_(std::move(stalled)), thread_([this] { watch(); }) {}

Watchdog::~Watchdog() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  cv_.notify_one();
  thread_.join();
}

void Watchdog::watch() {
  using Wall = std::chrono::steady_clock;
  // The floor of 1 ms keeps a limit under 20 ms, which divides to 0, from turning the wait into a
  // busy loop.
  const auto step = std::max(std::chrono::milliseconds(1), limit_ / 20);
  pc::Nanos last = machine_.publishedTime();
  Wall::time_point moved = Wall::now();
  std::unique_lock<std::mutex> lock(mutex_);
  while (!cv_.wait_for(lock, step, [this] { return ending_; })) {
    const pc::Nanos now = machine_.publishedTime();
    const Wall::time_point wall = Wall::now();
    if (now != last) {
      last = now;
      moved = wall;
    } else if (wall - moved >= limit_) {
      // Runs with mutex_ held, so a destructor on another thread waits until the callback returns.
      stalled_(now, machine_.publishedPoints());
      return;
    }
  }
}

}  // namespace host
