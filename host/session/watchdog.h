// watchdog.h -- a wall-clock watch over a run: it acts when the machine's time stops
// advancing (the CPU thread blocked outside the machine, or a loop that passes no time).
//
// A thread of its own looks at the machine's published time (Machine::publishedTime)
// every limit / 20; when it has not moved for `limit` of wall time, `stalled` is called
// once, on that thread, with the time it stands at and the interrupt points passed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "machine/pc.h"

namespace host {

class Watchdog {
 public:
  using Stalled = std::function<void(pc::Nanos time, uint64_t points)>;

  Watchdog(const pc::Machine& machine, std::chrono::milliseconds limit, Stalled stalled);
  ~Watchdog();  // ends the watch
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  void watch();

  const pc::Machine& machine_;
  const std::chrono::milliseconds limit_;
  Stalled stalled_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool ending_ = false;  // guarded by mutex_
  std::thread thread_;
};

}  // namespace host
