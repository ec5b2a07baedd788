// pic.h -- the master 8259 programmable interrupt controller, as the BIOS leaves it:
// vectors 8..15 for IRQ 0..7, fixed priority (IRQ 0 highest), edge-triggered.
//
// Ports: 0x20 command (0x20 non-specific EOI, 0x60+n specific EOI, OCW3 0x0A/0x0B
// select IRR/ISR for reads of 0x20), 0x21 interrupt mask. One pending request per
// line: a request on a line whose request bit is already set is lost, as on the chip.
#pragma once

#include <cstdint>

#include "machine/bus.h"

namespace pc {

class Pic : public PortDevice {
 public:
  static constexpr uint16_t kCommandPort = 0x20;
  static constexpr uint16_t kDataPort = 0x21;
  static constexpr uint8_t kEoi = 0x20;
  static constexpr uint8_t kVectorBase = 0x08;

  // A device's interrupt line rose.
  void request(int line) { irr_ |= static_cast<uint8_t>(1u << line); }

  // True when a request could be taken now: unmasked and of higher priority than
  // every line in service.
  bool hasDispatchable() const { return highestDispatchable() >= 0; }

  // The processor takes the interrupt: the request moves into service. Returns the
  // vector number, or -1 when nothing is dispatchable.
  int acknowledge();

  uint8_t irr() const { return irr_; }
  uint8_t isr() const { return isr_; }
  uint8_t imr() const { return imr_; }

  uint8_t in(uint16_t port) override;
  void out(uint16_t port, uint8_t value) override;

 private:
  int highestDispatchable() const;

  uint8_t irr_ = 0;
  uint8_t isr_ = 0;
  uint8_t imr_ = 0xB8;  // as the BIOS leaves it: timer, keyboard, cascade, IRQ 6 ... open
  bool readIsr_ = false;
};

}  // namespace pc
