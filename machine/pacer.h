// pacer.h -- how a host ties the machine's clock to its own: the idle path asks the
// pacer before machine time jumps ahead.
//
// The machine runs on its own clock. Whenever it would go idle (WaitForInterrupt,
// Delay, a poll whose value cannot change yet) its one idle path, Machine::idleUntil,
// calls idle(now, until) with the machine time it is about to jump to. Without a
// pacer the jump is immediate (the headless host: as fast as the CPU allows). A
// pacer that returns only once the host's time has reached `until` paces the machine
// to that time: a window host to the wall clock, a browser host by yielding to the
// browser until then.
//
// Usage:
//   class MyPacer : public pc::Pacer {
//     pc::Nanos idle(pc::Nanos now, pc::Nanos until) override { ...wait...; return until; }
//     void wake() override { ...make a waiting idle() return... }
//   };
//   machine.setPacer(&myPacer);  // before the program starts
#pragma once

#include "machine/clock.h"

namespace pc {

class Pacer {
 public:
  virtual ~Pacer() = default;

  // Called by the machine's idle path with machine time `now` when it has nothing
  // to do before machine time `until` (now < until < kNever). Returns the machine time
  // the clock moves to: `until` when the host's time has reached it, or any time in
  // [now, until) to return early, after a wake(). The machine then takes what arrived
  // (keys, a stop) at that time; when nothing did, it calls idle() again for the rest.
  virtual Nanos idle(Nanos now, Nanos until) = 0;

  // Something from outside was posted to the machine (a key byte, a stop request):
  // an idle() in progress should return soon, and when none is in progress the next
  // one should return at once. Called from Machine::postKey and Machine::requestStop,
  // on whichever thread calls those.
  virtual void wake() = 0;
};

}  // namespace pc
