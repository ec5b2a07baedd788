// sb.h -- the sound card's DSP ports and the one routine that writes a byte to it.
#pragma once

#include <cstdint>

// Offsets of the DSP's ports from basePort.
inline constexpr uint16_t DSP_RESET = 0x06;        // write 1, then 0
inline constexpr uint16_t DSP_READ_DATA = 0x0A;    // read: 0xAA after a reset
inline constexpr uint16_t DSP_WRITE = 0x0C;        // write: command or data; read: bit 7 busy
inline constexpr uint16_t DSP_READ_STATUS = 0x0E;  // read: acknowledges an 8-bit interrupt
inline constexpr uint16_t DSP_ACK_16BIT = 0x0F;    // read: acknowledges a 16-bit interrupt
inline constexpr uint8_t DSP_BUSY = 0x80;

// The DSP's base port (0x220 once InitSound has run).
extern uint16_t basePort;

// Waits until the DSP can take a byte, then writes `value` to its command port. The
// port is read at most 65,536 times and the first 65,535 reads are tested: a DSP that
// stays busy through all of them does not get the byte, and nothing is reported.
void DspWrite(uint8_t value);
