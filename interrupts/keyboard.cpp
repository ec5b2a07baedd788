// keyboard.cpp -- the keyboard interrupt handler and its key table.
#include "interrupts/keyboard.h"

#include "interrupts/pic.h"

// Initial contents: the flight keys, Esc and the two shifts.
volatile uint8_t KeyTable[kKeyTableSize] = {
    0x53,  // 0 Delete: turn left
    0x51,  // 1 Page Down: turn right
    0x47,  // 2 Home: faster forward
    0x4F,  // 3 End: faster backward
    0x52,  // 4 Insert: slide left
    0x49,  // 5 Page Up: slide right
    0x0C,  // 6 minus: rise
    0x0D,  // 7 equals: sink
    0x01,  // 8 Esc: end the program
    0, 0, 0, 0, 0,
    0x2A,  // 14 Left Shift
    0x36,  // 15 Right Shift
};

platform::Vector savedKeyboardVector;

void KeyboardInterrupt() {
  platform::EnterHandler();
  uint8_t code = platform::PortReadByte(KEYBOARD_DATA);
  for (int i = 0; i < kKeyTableSize; ++i) {
    if (KeyTable[i] == code) KeyTable[i] = static_cast<uint8_t>(KeyTable[i] ^ kKeyHeld);
  }
  platform::PortWriteByte(PIC_COMMAND, PIC_EOI);
  platform::LeaveHandler();
}

void InstallKeyboard(int32_t on) {
  if (static_cast<uint8_t>(on) != 0) {
    savedKeyboardVector = platform::GetVector(kKeyboardVector);
    platform::SetVector(kKeyboardVector, platform::HandlerAddress(KeyboardInterrupt));
  } else {
    platform::SetVector(kKeyboardVector, savedKeyboardVector);
  }
}
