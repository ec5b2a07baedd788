// memory.h -- the machine's physical memory: 1 MiB of conventional memory and the
// extended memory above it, one flat array addressed by 32-bit linear address.
//
// The VGA window (0xA0000..0xBFFFF) is not plain memory: stores there belong to the
// adapter, so plain() refuses addresses in it. Extended memory is zero at start and
// its pages are only touched when used.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace pc {

class Memory {
 public:
  static constexpr uint32_t kConventionalSize = 1u << 20;  // 1 MiB
  static constexpr uint32_t kVideoFirst = 0xA0000;
  static constexpr uint32_t kVideoEnd = 0xC0000;  // one past the adapter's range

  explicit Memory(uint32_t extendedBytes = 64u << 20);

  uint32_t size() const { return size_; }
  uint32_t extendedFirst() const { return kConventionalSize; }

  // Pointer to `length` bytes of plain memory at `linear`, or nullptr when any part
  // of the range is outside memory or inside the video range.
  uint8_t* plain(uint32_t linear, uint32_t length = 1) {
    uint64_t end = uint64_t{linear} + length;
    if (end > size_ || length == 0) return nullptr;
    if (linear < kVideoEnd && end > kVideoFirst) return nullptr;
    return bytes_.get() + linear;
  }

  // The whole array, for device models that know what they are doing (DMA, BIOS).
  uint8_t* raw() { return bytes_.get(); }

 private:
  struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  uint32_t size_;
  std::unique_ptr<uint8_t, FreeDeleter> bytes_;
};

}  // namespace pc
