// bus.h -- the I/O port bus: byte and word access to the devices mapped on it.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

#include "machine/clock.h"

namespace pc {

// A set of byte values: those a run of reads of one port has returned so far.
using ByteSet = std::bitset<256>;

// A device behind one or more I/O ports.
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint8_t in(uint16_t port) = 0;
  virtual void out(uint16_t port, uint8_t value) = 0;

  // For a poll: `port` is read again, with no other port access since the reads that
  // returned `seen`. Returns the earliest machine time from now on at which a read
  // could return a value outside `seen`, provided that nothing but the passing of time
  // (no port access, no input from outside) acts on the device meanwhile; kNever when
  // only such an action can. The machine moves its clock there before the read (never
  // past its next event), skipping the reads that could only repeat what the program
  // has already seen. The default promises nothing (a read may differ at any time, or
  // reading has effects): 0.
  virtual Nanos nextNewValue(uint16_t port, const ByteSet& seen) const {
    (void)port;
    (void)seen;
    return 0;
  }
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
  Nanos nextNewValue(uint16_t port, const ByteSet& seen) const {
    const PortDevice* d = devices_[port];
    // An empty port always reads 0xFF, but a poll of it is left to cost its reads: it
    // can only be a poll that gives up after so many, as a probe for a missing card.
    return d ? d->nextNewValue(port, seen) : 0;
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
