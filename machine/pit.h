// pit.h -- channel 0 of the 8253/8254 interval timer, the source of IRQ 0.
//
// Input clock 1193180 Hz. Modes 2 and 3 are modelled (the BIOS and programs use
// mode 3, the square wave); a divisor of 0 counts as 65536. Control words at 0x43:
// 0x00 latches channel 0's count; (access << 4 | mode << 1) with access 1 (low
// byte), 2 (high byte) or 3 (low then high) programs it. Channels 1 and 2 are not
// modelled. In mode 3 the count runs from the divisor down to 2 twice per period,
// in steps of 2, so it is always even. A complete count starts a new period at once;
// the chip would let a running mode 3 channel finish its half-cycle first when a count
// comes without a control word, which nothing here does.
#pragma once

#include <cstdint>

#include "machine/bus.h"
#include "machine/clock.h"
#include "machine/pic.h"

namespace pc {

class Pit : public PortDevice {
 public:
  static constexpr uint32_t kInputHz = 1193180;
  static constexpr uint16_t kChannel0Port = 0x40;
  static constexpr uint16_t kControlPort = 0x43;

  Pit(Clock& clock, Pic& pic);

  // The BIOS's power-on programming: mode 3, divisor 65536, counting from `now`.
  void reset();

  // The divisor in effect (1..65536) and the count the chip would show now.
  uint32_t divisor() const { return divisor_; }
  uint16_t currentCount() const;

  uint8_t in(uint16_t port) override;
  void out(uint16_t port, uint8_t value) override;

 private:
  Nanos periodStart(uint64_t k) const;  // start of period k since the count was loaded
  void load(uint32_t divisor);
  void onPeriod(Nanos due);

  Clock& clock_;
  Pic& pic_;
  Clock::Slot slot_;

  // Programming state.
  uint8_t mode_ = 3;
  uint8_t access_ = 3;     // 1 low, 2 high, 3 low then high
  bool lowWritten_ = false;
  uint8_t pendingLow_ = 0;
  bool counting_ = false;  // stopped between a control word and its count
  uint32_t divisor_ = 65536;
  Nanos loadedAt_ = 0;     // time the current divisor started counting
  uint64_t periods_ = 0;   // periods completed since loadedAt_

  // Latch of the count (control word 0x00): two reads, low byte first.
  bool latched_ = false;
  uint16_t latch_ = 0;
  bool readHigh_ = false;  // next read returns the high byte
};

}  // namespace pc
