// keyboard.h -- the keyboard interrupt handler and the KeyTable it keeps.
//
// KeyTable: 64 watched set-1 make codes; bit 7 of an entry is set while its key is
// held. Every byte from the keyboard toggles bit 7 of each entry that equals it in
// all eight bits, so a make code marks its key held, the matching break code (make
// | 0x80) marks it up again, and prefix bytes (0xE0) match nothing.
#pragma once

#include <cstdint>

#include "platform/platform.h"

inline constexpr int kKeyTableSize = 64;
inline constexpr int kKeyEsc = 8;  // entry of the Esc key
inline constexpr uint8_t kKeyHeld = 0x80;
inline constexpr uint16_t KEYBOARD_DATA = 0x60;
inline constexpr uint8_t kKeyboardVector = 9;

// Written only by the keyboard handler; every reader reads it afresh.
extern volatile uint8_t KeyTable[kKeyTableSize];
// The interrupt-9 handler in place when InstallKeyboard(1) ran.
extern platform::Vector savedKeyboardVector;

// on != 0 (its low byte tested): save vector 9 and install the handler;
// on == 0: put the saved handler back.
void InstallKeyboard(int32_t on);
// The handler of interrupt 9; entered by the interrupt only.
void KeyboardInterrupt();
