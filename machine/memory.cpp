// memory.cpp -- physical memory of the machine.
#include "machine/memory.h"

#include <new>

namespace pc {

Memory::Memory(uint32_t extendedBytes) : size_(kConventionalSize + extendedBytes) {
  // calloc leaves untouched pages unmapped, so a large extended memory costs nothing.
  bytes_.reset(static_cast<uint8_t*>(std::calloc(size_, 1)));
  if (!bytes_) throw std::bad_alloc();
}

}  // namespace pc
