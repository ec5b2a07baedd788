// arena.cpp -- first-fit allocation with coalescing on release.
#include "platform/arena.h"

namespace platform {

// Hands out address ranges from two maps keyed by start. allocate() takes the lowest free range
// that fits and puts back what is left on either side; release() returns a block and merges it
// with free neighbours.
Arena::Arena(uint32_t first, uint32_t size, uint32_t align) : align_(align) {
  if (size) free_[first] = size;
}

std::optional<uint32_t> Arena::allocate(uint32_t units) {
  // Rounds up to a multiple of align_: 5 units at align_ 4 give 8 / 4 * 4 = 8.
  uint32_t rounded = (units + align_ - 1) / align_ * align_;
  if (rounded < units) return std::nullopt;  // overflow
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    uint32_t start = it->first, size = it->second;
    uint32_t aligned = (start + align_ - 1) / align_ * align_;
    uint32_t skip = aligned - start;
    // The first test must come first, or size - skip would wrap.
    if (size < skip || size - skip < rounded) continue;
    free_.erase(it);
    if (skip) free_[start] = skip;
    uint32_t rest = size - skip - rounded;
    if (rest) free_[aligned + rounded] = rest;
    used_[aligned] = rounded;
    return aligned;
  }
  return std::nullopt;
}

bool Arena::release(uint32_t start) {
  auto it = used_.find(start);
  if (it == used_.end()) return false;
  uint32_t size = it->second;
  used_.erase(it);
  auto next = free_.lower_bound(start);
  if (next != free_.end() && next->first == start + size) {
    size += next->second;
    next = free_.erase(next);
  }
  // `next` is now the first free range after the block, so the one before it is the only other
  // possible neighbour.
  if (next != free_.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second == start) {
      prev->second += size;
      return true;
    }
  }
  free_[start] = size;
  return true;
}

uint32_t Arena::largestFree() const {
  uint32_t best = 0;
  for (const auto& [start, size] : free_) {
    if (size > best) best = size;
  }
  return best;
}

}  // namespace platform
