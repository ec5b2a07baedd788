// clock.cpp -- machine time and the event slots of the devices.
#include "machine/clock.h"

#include <utility>

namespace pc {

Clock::Slot Clock::add(std::string name, Callback callback) {
  slots_.push_back({std::move(name), std::move(callback), kNever});
  return static_cast<Slot>(slots_.size() - 1);
}

void Clock::schedule(Slot slot, Nanos when) {
  slots_[slot].when = when;
  if (when < next_) {
    next_ = when;
  } else {
    recomputeNext();
  }
}

void Clock::cancel(Slot slot) {
  if (slots_[slot].when == kNever) return;
  slots_[slot].when = kNever;
  recomputeNext();
}

void Clock::recomputeNext() {
  Nanos n = kNever;
  for (const SlotState& s : slots_) {
    if (s.when < n) n = s.when;
  }
  next_ = n;
}

int Clock::runDue(Nanos t) {
  int fired = 0;
  while (next_ <= t) {
    // The earliest slot; ties go to the lowest slot number.
    Slot pick = 0;
    for (Slot i = 0; i < static_cast<Slot>(slots_.size()); ++i) {
      if (slots_[i].when == next_) {
        pick = i;
        break;
      }
    }
    Nanos due = slots_[pick].when;
    slots_[pick].when = kNever;
    recomputeNext();
    slots_[pick].callback(due);
    ++fired;
  }
  return fired;
}

}  // namespace pc
