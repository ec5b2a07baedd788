// keyboard.cpp -- the keyboard controller's output register and IRQ 1.
#include "machine/keyboard.h"

namespace pc {

void KeyboardController::deliver() {
  output_ = queue_.front();
  queue_.pop_front();
  full_ = true;
  pic_.request(1);
}

uint8_t KeyboardController::in(uint16_t port) {
  if (port == kStatusPort) return full_ ? 0x1D : 0x1C;  // bit 0: output full; bit 2 system; bits 3-4 as after POST
  full_ = false;
  return output_;
}

void KeyboardController::out(uint16_t, uint8_t) {
  // Commands to the keyboard or the controller are not modelled: nothing sends them.
}

}  // namespace pc
