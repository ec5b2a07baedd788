// scancodes.h -- SDL's physical key codes as the PC keyboard's scan-code set 1 bytes,
// and the keys the host holds down on the emulated keyboard.
//
// A key's make code is 1..0x7F; its break code is the make code with bit 7 set. Keys
// of the cursor block, the right-hand Ctrl and Alt, keypad Enter and keypad divide
// send 0xE0 before both codes; the cursor-block keys then send the same code as
// their keypad twins (Home and keypad 7 both 0x47). Keys without a plain set-1
// sequence (Print Screen, Pause, the international and media keys) send nothing.
#pragma once

#include <SDL.h>

#include <bitset>
#include <cstdint>
#include <vector>

namespace host {

constexpr uint8_t kScanPrefix = 0xE0;
constexpr uint8_t kScanBreakBit = 0x80;
constexpr uint8_t kScanEsc = 0x01;

struct Set1Code {
  uint8_t code = 0;       // make code; 0: the key sends nothing
  bool extended = false;  // sent after an 0xE0 prefix
};

Set1Code Set1CodeOf(SDL_Scancode key);

// Appends the bytes a key sends when it goes down (make) or up (break).
void AppendMake(Set1Code key, std::vector<uint8_t>& out);
void AppendBreak(Set1Code key, std::vector<uint8_t>& out);

// The keys held down on the emulated keyboard, so that each release sends a break
// code only for a key whose make code went out, and losing focus can let go of all.
class HeldKeys {
 public:
  // A key went down, or repeats while down (the keyboard's typematic repeat sends the
  // make code again). Appends its make bytes; false when the key sends nothing.
  bool press(SDL_Scancode key, std::vector<uint8_t>& out);
  // A key went up: appends its break bytes if its make code went out.
  void release(SDL_Scancode key, std::vector<uint8_t>& out);
  // Appends the break bytes of every key held, in scancode order, and forgets them.
  void releaseAll(std::vector<uint8_t>& out);
  bool held(SDL_Scancode key) const { return key >= 0 && key < SDL_NUM_SCANCODES && held_[key]; }

 private:
  std::bitset<SDL_NUM_SCANCODES> held_;
};

}  // namespace host
