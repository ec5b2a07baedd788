// clock.h -- the machine's one clock, in nanoseconds, and the events devices schedule on it.
//
// The clock is the machine's own: now() moves only when someone advances it (a port
// read's bus cycle, the machine's idle path). Devices own fixed event slots. runDue()
// fires every slot whose time has come, in time order (ties in slot order); a callback
// may reschedule its own or any slot.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pc {

using Nanos = uint64_t;
inline constexpr Nanos kNever = UINT64_MAX;

class Clock {
 public:
  using Slot = int;
  using Callback = std::function<void(Nanos due)>;

  // Current machine time.
  Nanos now() const { return now_; }

  // Moves the clock forward to t. Time never runs backward; an earlier t is ignored.
  void advanceTo(Nanos t) {
    if (t > now_) now_ = t;
  }
  void advanceBy(Nanos d) { advanceTo(now_ + d); }

  // Event slots. add() is called once per slot at construction of a device.
  Slot add(std::string name, Callback callback);
  void schedule(Slot slot, Nanos when);
  void cancel(Slot slot);
  Nanos scheduledAt(Slot slot) const { return slots_[slot].when; }

  // Earliest scheduled event, or kNever.
  Nanos next() const { return next_; }

  // Fires every event due at or before `t`, in time order. Returns the number fired.
  int runDue(Nanos t);

 private:
  struct SlotState {
    std::string name;
    Callback callback;
    Nanos when = kNever;
  };
  void recomputeNext();

  Nanos now_ = 0;
  Nanos next_ = kNever;
  std::vector<SlotState> slots_;
};

}  // namespace pc
