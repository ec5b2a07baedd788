// cpu.cpp -- interrupt entry and exit.
#include "machine/cpu.h"

#include <cstdio>

namespace pc {

// Runs the code registered for vector n's address with the interrupt flag clear; an address
// without code throws Fault before any state changes.
void Cpu::interrupt(uint8_t n) {
  FarAddress a = vectors_[n];
  auto it = code_.find(key(a));
  if (it == code_.end()) {
    char text[96];
    std::snprintf(text, sizeof text, "interrupt 0x%02X through %04X:%08X, where there is no code", n,
                  a.selector, a.offset);
    throw Fault(text);
  }
  bool saved = interruptFlag_;
  interruptFlag_ = false;
  ++taken_;
  ++depth_;
  // The destructor restores depth and flag even when the handler throws.
  struct Restore {
    Cpu& cpu;
    bool flag;
    ~Restore() {
      --cpu.depth_;
      cpu.interruptFlag_ = flag;
    }
  } restore{*this, saved};
  it->second();
}

}  // namespace pc
