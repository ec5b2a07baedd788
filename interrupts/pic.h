// pic.h -- the master 8259 interrupt controller's ports and the end-of-interrupt
// command, shared by every handler that ends an interrupt and by the code that masks
// an IRQ line.
#pragma once

#include <cstdint>

inline constexpr uint16_t PIC_COMMAND = 0x20;  // OCW2: end-of-interrupt commands
inline constexpr uint16_t PIC_MASK = 0x21;     // interrupt mask register: bit n masks IRQ n
inline constexpr uint8_t PIC_EOI = 0x20;       // non-specific end of interrupt
