// arena.h -- a first-fit allocator of address ranges, for DOS paragraphs and for
// the extender's extended memory.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

namespace platform {

class Arena {
 public:
  // Units first..first+size-1; every block starts on a multiple of `align` units.
  Arena(uint32_t first, uint32_t size, uint32_t align);

  std::optional<uint32_t> allocate(uint32_t units);
  // Returns false for an address that is not the start of a block in use.
  bool release(uint32_t start);
  uint32_t largestFree() const;

 private:
  uint32_t align_;
  std::map<uint32_t, uint32_t> free_;  // start -> units
  std::map<uint32_t, uint32_t> used_;  // start -> units
};

}  // namespace platform
