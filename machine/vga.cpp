// vga.cpp -- TEMPORARY scaffold, replaced by the real model.
#include "machine/vga.h"
namespace pc {
Vga::Vga(Clock& clock) : clock_(clock) { slot_ = clock_.add("vga", [](Nanos) {}); }
void Vga::biosSetMode(uint8_t) {}
void Vga::store8(uint32_t, uint8_t) {}
uint8_t Vga::load8(uint32_t) { return 0; }
uint8_t* Vga::singlePlane() { return planes_[0].data(); }
uint8_t Vga::in(uint16_t) { return 0xFF; }
void Vga::out(uint16_t, uint8_t) {}
}  // namespace pc
