// keyboard.cpp -- the keyboard controller's output register and IRQ 1.
#include "machine/keyboard.h"

namespace pc {

void KeyboardController::deliver() {
  output_ = queue_.front();
  queue_.pop_front();
  full_ = true;
  pic_.request(1);
}

namespace {
// Bit 0: output full; bit 2: system flag; bits 3-4 as after POST.
uint8_t Status(bool full) { return full ? 0x1D : 0x1C; }
}  // namespace

uint8_t KeyboardController::in(uint16_t port) {
  if (port == kStatusPort) return Status(full_);
  full_ = false;
  return output_;
}

Nanos KeyboardController::nextNewValue(uint16_t port, const ByteSet& seen) const {
  // A queued byte moves in at the next interrupt point, before any read: the status
  // seen now holds until 0x60 is read or another byte comes.
  if (port != kStatusPort || (!full_ && !queue_.empty())) return 0;
  return seen.test(Status(full_)) ? kNever : 0;
}

void KeyboardController::out(uint16_t, uint8_t) {
  // Commands to the keyboard or the controller are not modelled: nothing sends them.
}

}  // namespace pc
