// pic.cpp -- the master 8259.
#include "machine/pic.h"

namespace pc {

int Pic::highestDispatchable() const {
  uint8_t pending = irr_ & static_cast<uint8_t>(~imr_);
  if (!pending) return -1;
  for (int line = 0; line < 8; ++line) {
    uint8_t bit = static_cast<uint8_t>(1u << line);
    if (isr_ & bit) return -1;  // a line of equal or higher priority is in service
    if (pending & bit) return line;
  }
  return -1;
}

int Pic::acknowledge() {
  int line = highestDispatchable();
  if (line < 0) return -1;
  uint8_t bit = static_cast<uint8_t>(1u << line);
  irr_ &= static_cast<uint8_t>(~bit);
  isr_ |= bit;
  return kVectorBase + line;
}

uint8_t Pic::in(uint16_t port) {
  if (port == kDataPort) return imr_;
  return readIsr_ ? isr_ : irr_;
}

void Pic::out(uint16_t port, uint8_t value) {
  if (port == kDataPort) {
    imr_ = value;
    return;
  }
  if (value == kEoi) {  // non-specific: the highest-priority line in service ends
    for (int line = 0; line < 8; ++line) {
      uint8_t bit = static_cast<uint8_t>(1u << line);
      if (isr_ & bit) {
        isr_ &= static_cast<uint8_t>(~bit);
        break;
      }
    }
  } else if ((value & 0xF8) == 0x60) {  // specific EOI for line value & 7
    isr_ &= static_cast<uint8_t>(~(1u << (value & 7)));
  } else if ((value & 0x18) == 0x08) {  // OCW3: choose the register a read returns
    if (value & 0x02) readIsr_ = (value & 0x01) != 0;
  }
  // Initialisation words (ICW1..4) are not modelled: nothing here re-initialises the chip.
}

}  // namespace pc
