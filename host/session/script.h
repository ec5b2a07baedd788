// script.h -- a host's timed actions on the machine's clock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "machine/clock.h"

namespace host {

// The host's timed actions, kept in time order on one clock slot; actions due at the
// same time run in the order they were added.
class Script {
 public:
  using Action = std::function<void()>;
  explicit Script(pc::Clock& clock) : clock_(clock) {
    slot_ = clock_.add("host", [this](pc::Nanos due) { run(due); });
  }
  void at(pc::Nanos when, Action action) {
    actions_.emplace(std::make_pair(when, seq_++), std::move(action));
    clock_.schedule(slot_, actions_.begin()->first.first);
  }

 private:
  void run(pc::Nanos due) {
    while (!actions_.empty() && actions_.begin()->first.first <= due) {
      Action a = std::move(actions_.begin()->second);
      actions_.erase(actions_.begin());
      a();
    }
    if (!actions_.empty()) clock_.schedule(slot_, actions_.begin()->first.first);
  }

  pc::Clock& clock_;
  pc::Clock::Slot slot_;
  std::map<std::pair<pc::Nanos, uint64_t>, Action> actions_;
  uint64_t seq_ = 0;
};

}  // namespace host
