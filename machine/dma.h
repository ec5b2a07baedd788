// dma.h -- the first 8237 DMA controller (channels 0..3, byte transfers) and the
// page registers, reading conventional memory for the devices that ask.
//
// Ports: 0x00..0x07 address and count of channels 0..3 (through the byte flip-flop,
// low byte first), 0x08 status (read), 0x0A single mask, 0x0B mode, 0x0C flip-flop
// clear, 0x0D master clear, 0x0F all-mask; page registers 0x87, 0x83, 0x81, 0x82.
// A transfer of count + 1 bytes; at terminal count an auto-initialising channel
// reloads its base address and count, another masks itself.
#pragma once

#include <array>
#include <cstdint>

#include "machine/bus.h"
#include "machine/memory.h"

namespace pc {

class Dma : public PortDevice {
 public:
  explicit Dma(Memory& memory) : memory_(memory) {}

  struct Channel {
    uint16_t baseAddress = 0, baseCount = 0;
    uint16_t address = 0, count = 0;  // current; count counts down to 0xFFFF
    uint8_t page = 0;
    uint8_t mode = 0;
    bool masked = true;
    bool terminalCount = false;  // reached since the status was last read
  };

  // A device asks channel c for its next byte (a memory-to-device transfer). Returns
  // false when the channel is masked: the device must wait.
  bool readByte(int c, uint8_t& byte);

  const Channel& channel(int c) const { return channels_[c]; }
  bool flipFlop() const { return flipFlop_; }

  uint8_t in(uint16_t port) override;
  void out(uint16_t port, uint8_t value) override;

 private:
  Memory& memory_;
  std::array<Channel, 4> channels_{};
  bool flipFlop_ = false;  // false: the next address/count byte is the low byte
};

}  // namespace pc
