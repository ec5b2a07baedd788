// bus.h -- the I/O port bus: byte and word access to the devices mapped on it.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

// A device behind one or more I/O ports.
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint8_t in(uint16_t port) = 0;
  virtual void out(uint16_t port, uint8_t value) = 0;
};

// Ports that no device claims read 0xFF and ignore writes, as an empty ISA bus does.
class Bus {
 public:
  Bus() { devices_.fill(nullptr); }

  void map(uint16_t first, uint16_t last, PortDevice* device) {
    for (uint32_t p = first; p <= last; ++p) devices_[p] = device;
  }
  void unmap(uint16_t first, uint16_t last) { map(first, last, nullptr); }

  uint8_t in(uint16_t port) {
    PortDevice* d = devices_[port];
    return d ? d->in(port) : 0xFF;
  }
  void out(uint16_t port, uint8_t value) {
    if (PortDevice* d = devices_[port]) d->out(port, value);
  }
  // A word write sends the low byte to `port`, then the high byte to `port + 1`.
  void outWord(uint16_t port, uint16_t value) {
    out(port, static_cast<uint8_t>(value));
    out(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
  }

 private:
  std::array<PortDevice*, 65536> devices_;
};

}  // namespace pc
