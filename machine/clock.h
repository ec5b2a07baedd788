// clock.h -- the machine's one clock, in nanoseconds, and the events devices schedule on it.
//
// Two sources of time:
//  - real time: now() is the monotonic clock since the machine was made;
//  - virtual time: now() moves only when someone advances it (a port read's bus
//    cycle, a wait for an interrupt, a poll that finds nothing changed).
// Devices own fixed event slots. runDue() fires every slot whose time has come, in
// time order (ties in slot order); a callback may reschedule its own or any slot.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pc {

using Nanos = uint64_t;
inline constexpr Nanos kNever = UINT64_MAX;

class Clock {
 public:
  enum class Mode { Real, Virtual };
  using Slot = int;
  using Callback = std::function<void(Nanos due)>;

  explicit Clock(Mode mode);

  bool isVirtual() const { return mode_ == Mode::Virtual; }

  // Current machine time.
  Nanos now() const {
    if (mode_ == Mode::Virtual) return virtualNow_;
    return static_cast<Nanos>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_)
            .count());
  }

  // Virtual time only (no effect in real time): move the clock forward to t.
  // Time never runs backward; an earlier t is ignored.
  void advanceTo(Nanos t) {
    if (mode_ == Mode::Virtual && t > virtualNow_) virtualNow_ = t;
  }
  void advanceBy(Nanos d) { advanceTo(virtualNow_ + d); }

  // Event slots. add() is called once per slot at construction of a device.
  Slot add(std::string name, Callback callback);
  void schedule(Slot slot, Nanos when);
  void cancel(Slot slot);
  Nanos scheduledAt(Slot slot) const { return slots_[slot].when; }

  // Earliest scheduled event, or kNever.
  Nanos next() const { return next_; }

  // Fires every event due at or before `t`, in time order. Returns the number fired.
  int runDue(Nanos t);

  // Virtual time: jump to the next scheduled event (if any). Real time: nothing.
  void skipToNextEvent() {
    if (mode_ == Mode::Virtual && next_ != kNever) advanceTo(next_);
  }

 private:
  struct SlotState {
    std::string name;
    Callback callback;
    Nanos when = kNever;
  };
  void recomputeNext();

  Mode mode_;
  std::chrono::steady_clock::time_point start_;
  Nanos virtualNow_ = 0;
  Nanos next_ = kNever;
  std::vector<SlotState> slots_;
};

}  // namespace pc
