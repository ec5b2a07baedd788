// misc.cpp -- random numbers from the interval timer's running count.
#include "interrupts/misc.h"

#include "interrupts/timer.h"
#include "platform/platform.h"

uint16_t randomState = 0xDEAD;

uint16_t Random() {
  platform::PortWriteByte(PIT_CONTROL, PIT_LATCH_0);
  uint8_t first = platform::PortReadByte(PIT_CHANNEL0);   // low byte of the count
  uint8_t second = platform::PortReadByte(PIT_CHANNEL0);  // high byte
  uint16_t v = static_cast<uint16_t>(first << 8 | second);
  randomState = static_cast<uint16_t>(randomState >> 7 | randomState << 9);
  randomState = static_cast<uint16_t>(randomState ^ v);
  return randomState;
}
