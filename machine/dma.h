// dma.h -- the first 8237 DMA controller (channels 0..3, byte transfers) and the
// page registers, reading conventional memory for the devices that ask.
//
// Ports: 0x00..0x07 address and count of channels 0..3 (through the byte flip-flop,
// low byte first; a write sets both the base and the current register, a read
// returns the current one), 0x08 status (read: bits 0..3 terminal count reached,
// cleared by the read), 0x0A single mask (bits 0..1 channel, bit 2 set = mask),
// 0x0B mode (bits 0..1 channel, bits 2..3 transfer type, bit 4 auto-initialise,
// bit 5 address decrement, bits 6..7 transfer mode), 0x0C flip-flop clear, 0x0D
// master clear, 0x0E clear all masks, 0x0F all-mask (bits 0..3); page registers
// 0x87, 0x83, 0x81, 0x82 for channels 0..3 (address bits 16..23, readable).
//
// A transfer moves count + 1 bytes. The address steps within its 64 KiB page (the
// page register never carries). At terminal count (the count steps from 0 to
// 0xFFFF) the channel's status bit is set, and an auto-initialising channel reloads
// its base address and count, any other masks itself. Only the memory-to-device
// ("read", type 2) transfer reads memory; a channel programmed for another type
// still steps but hands over the open-bus value 0xFF.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "machine/bus.h"
#include "machine/memory.h"

namespace pc {

class Dma : public PortDevice {
 public:
  static constexpr uint16_t kStatusPort = 0x08;
  static constexpr uint16_t kSingleMaskPort = 0x0A;
  static constexpr uint16_t kModePort = 0x0B;
  static constexpr uint16_t kFlipFlopPort = 0x0C;
  static constexpr uint16_t kMasterClearPort = 0x0D;
  static constexpr uint16_t kClearMaskPort = 0x0E;
  static constexpr uint16_t kAllMaskPort = 0x0F;
  static constexpr std::array<uint16_t, 4> kPagePorts = {0x87, 0x83, 0x81, 0x82};

  static constexpr uint8_t kModeAutoInit = 0x10;
  static constexpr uint8_t kModeDecrement = 0x20;
  static constexpr uint8_t kTypeMask = 0x0C;
  static constexpr uint8_t kTypeRead = 0x08;  // memory to device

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

  // A device that takes its bytes lazily (in arrears of the time they were due)
  // registers here: `before` runs before, `after` runs after every port write that
  // can change channel c's programming or mask, so the device can first take the
  // bytes due under the old programming and then re-plan. One watcher per channel;
  // empty functions remove it. readByte() never calls them.
  void watch(int c, std::function<void()> before, std::function<void()> after);

  const Channel& channel(int c) const { return channels_[c]; }
  bool flipFlop() const { return flipFlop_; }

  uint8_t in(uint16_t port) override;
  void out(uint16_t port, uint8_t value) override;

 private:
  struct Watcher {
    std::function<void()> before, after;
  };
  // Applies `apply` to the channels in `which` (bit c = channel c), with their
  // watchers told before and after.
  template <typename F>
  void change(uint8_t which, F&& apply);

  Memory& memory_;
  std::array<Channel, 4> channels_{};
  std::array<Watcher, 4> watchers_{};
  bool flipFlop_ = false;  // false: the next address/count byte is the low byte
};

}  // namespace pc
