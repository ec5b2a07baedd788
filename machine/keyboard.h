// keyboard.h -- the keyboard controller's data side: port 0x60 and IRQ 1.
//
// The host queues set-1 scan-code bytes. When the output register is free, the next
// byte moves into it and IRQ 1 is requested; the register stays full until port 0x60
// is read, and only then can the next byte follow. Reading again without a new byte
// returns the last byte. Port 0x64 reads the status (bit 0: output register full); it
// changes only when port 0x60 is read or a byte comes, so a poll of it waits for that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "machine/bus.h"
#include "machine/pic.h"

namespace pc {

class KeyboardController : public PortDevice {
 public:
  static constexpr uint16_t kDataPort = 0x60;
  static constexpr uint16_t kStatusPort = 0x64;

  explicit KeyboardController(Pic& pic) : pic_(pic) {}

  // Queue one byte from the keyboard (CPU thread). Delivery happens in service().
  void enqueue(uint8_t byte) { queue_.push_back(byte); }

  // Moves the next queued byte into a free output register and raises IRQ 1.
  // Called by the machine at every interrupt point.
  void service() {
    if (!full_ && !queue_.empty()) deliver();
  }

  bool outputFull() const { return full_; }
  size_t queued() const { return queue_.size(); }

  uint8_t in(uint16_t port) override;
  void out(uint16_t port, uint8_t value) override;
  Nanos nextNewValue(uint16_t port, const ByteSet& seen) const override;

 private:
  void deliver();

  Pic& pic_;
  std::deque<uint8_t> queue_;
  uint8_t output_ = 0;
  bool full_ = false;
};

}  // namespace pc
