// dma.cpp -- the first 8237 DMA controller and its page registers.
#include "machine/dma.h"

namespace pc {

namespace {
// Turns port writes into channel programming and hands out memory bytes when a device asks. Writes
// that alter a channel go through change(), so its watcher can settle what was due under the old
// settings and then plan again. readByte() steps the channel directly, which lets a watcher call
// it from its before callback. All four channels share one flip-flop, and both reads and writes of
// address or count toggle it.
constexpr uint8_t kAllChannels = 0x0F;
}

// Every before callback runs ahead of the change and every after callback follows it, so a write
// to several channels is never seen half applied.
template <typename F>
void Dma::change(uint8_t which, F&& apply) {
  for (int c = 0; c < 4; ++c) {
    if ((which & (1u << c)) && watchers_[c].before) watchers_[c].before();
  }
  apply();
  for (int c = 0; c < 4; ++c) {
    if ((which & (1u << c)) && watchers_[c].after) watchers_[c].after();
  }
}

void Dma::watch(int c, std::function<void()> before, std::function<void()> after) {
  watchers_[c] = {std::move(before), std::move(after)};
}

bool Dma::readByte(int c, uint8_t& byte) {
  Channel& ch = channels_[c];
  if (ch.masked) return false;
  // This value stands unless the type is memory-to-device and plain() yields a pointer.
  byte = 0xFF;
  if ((ch.mode & kTypeMask) == kTypeRead) {
    uint32_t linear = (uint32_t{ch.page} << 16) | ch.address;
    if (const uint8_t* p = memory_.plain(linear)) byte = *p;
  }
  ch.address = static_cast<uint16_t>((ch.mode & kModeDecrement) ? ch.address - 1 : ch.address + 1);
  // The test sees the count before the decrement: a count of 2 delivers bytes at 2, 1 and 0, and
  // the third ends the transfer.
  if (ch.count-- == 0) {
    ch.terminalCount = true;
    if (ch.mode & kModeAutoInit) {
      ch.address = ch.baseAddress;
      ch.count = ch.baseCount;
    } else {
      // The current byte is still delivered; the next request is refused.
      ch.masked = true;
    }
  }
  return true;
}

uint8_t Dma::in(uint16_t port) {
  if (port < 0x08) {
    const Channel& ch = channels_[port >> 1];
    uint16_t value = (port & 1) ? ch.count : ch.address;
    bool high = flipFlop_;
    flipFlop_ = !flipFlop_;
    return static_cast<uint8_t>(high ? value >> 8 : value);
  }
  if (port == kStatusPort) {
    uint8_t status = 0;
    for (int c = 0; c < 4; ++c) {
      if (channels_[c].terminalCount) status |= static_cast<uint8_t>(1u << c);
      channels_[c].terminalCount = false;
    }
    return status;  // bits 4..7 (requests pending) stay 0: requests are served at once
  }
  if (port == kAllMaskPort) {
    uint8_t mask = 0xF0;
    for (int c = 0; c < 4; ++c) {
      if (channels_[c].masked) mask |= static_cast<uint8_t>(1u << c);
    }
    return mask;
  }
  for (int c = 0; c < 4; ++c) {
    if (port == kPagePorts[c]) return channels_[c].page;
  }
  return 0xFF;
}

void Dma::out(uint16_t port, uint8_t value) {
  if (port < 0x08) {
    // Port 5, for example, is channel 2 and, being odd, its count.
    int c = port >> 1;
    bool isCount = port & 1;
    change(static_cast<uint8_t>(1u << c), [&] {
      Channel& ch = channels_[c];
      uint16_t& base = isCount ? ch.baseCount : ch.baseAddress;
      // From a clear flip-flop, 0x34 then 0x12 makes 0x1234; the current register is reloaded
      // after each half.
      base = flipFlop_ ? static_cast<uint16_t>((base & 0x00FF) | (value << 8))
                       : static_cast<uint16_t>((base & 0xFF00) | value);
      (isCount ? ch.count : ch.address) = base;
      flipFlop_ = !flipFlop_;
    });
    return;
  }
  switch (port) {
    case kStatusPort:  // write: the command register, not modelled
      return;
    case kSingleMaskPort: {
      int c = value & 3;
      change(static_cast<uint8_t>(1u << c), [&] { channels_[c].masked = (value & 0x04) != 0; });
      return;
    }
    case kModePort: {
      int c = value & 3;
      change(static_cast<uint8_t>(1u << c), [&] { channels_[c].mode = value; });
      return;
    }
    case kFlipFlopPort:
      flipFlop_ = false;
      return;
    case kMasterClearPort:
      // Address, count, mode and page keep their values here.
      change(kAllChannels, [&] {
        for (Channel& ch : channels_) {
          ch.masked = true;
          ch.terminalCount = false;
        }
        flipFlop_ = false;
      });
      return;
    case kClearMaskPort:
      change(kAllChannels, [&] {
        for (Channel& ch : channels_) ch.masked = false;
      });
      return;
    case kAllMaskPort:
      change(kAllChannels, [&] {
        for (int c = 0; c < 4; ++c) channels_[c].masked = (value & (1u << c)) != 0;
      });
      return;
    default:
      break;
  }
  for (int c = 0; c < 4; ++c) {
    if (port == kPagePorts[c]) {
      // Takes effect from the next byte, since readByte() builds the full address each time.
      change(static_cast<uint8_t>(1u << c), [&] { channels_[c].page = value; });
      return;
    }
  }
}

}  // namespace pc
