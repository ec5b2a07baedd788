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
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "host/session/program_facts.h"

namespace host {

constexpr uint8_t kScanPrefix = 0xE0;
constexpr uint8_t kScanBreakBit = 0x80;

struct Set1Code {
  uint8_t code = 0;       // make code; 0: the key sends nothing
  bool extended = false;  // sent after an 0xE0 prefix
};

Set1Code Set1CodeOf(SDL_Scancode key);

// Appends the bytes a key sends when it goes down (make) or up (break).
void AppendMake(Set1Code key, std::vector<uint8_t>& out);
void AppendBreak(Set1Code key, std::vector<uint8_t>& out);

class KeyBindings;

// The keys held down on the emulated keyboard, by the code each sends (its binding's,
// KeyBindings::sentCodeOf).
//  - A release sends a break only for a key whose make went out, and only once no
//    other key held sends the same code (Home and its arrow, or keypad 7): the
//    program sees one key, held while any of its keys is.
//  - A tap shorter than one tick of the program's timer would come and go between
//    two ticks, unseen: its break is held back until kTapHold after the make, and
//    due() sends it then. A press of the code meanwhile cancels the held break.
//  - releaseAll() (focus lost) lets go of everything, taps held back as above.
// Times are the host's monotonic clock, as the events arrive.
class HeldKeys {
 public:
  using Time = std::chrono::steady_clock::time_point;
  // One tick of the program's timer, and a little more: the machine may run up to a
  // few milliseconds behind the wall clock while it draws, and the key's make and
  // break must be a tick apart in its time too.
  static constexpr std::chrono::nanoseconds kTapHold = kTickLength + std::chrono::milliseconds(3);

  // With the default bindings, or with `bindings` (which must outlive this).
  HeldKeys();
  explicit HeldKeys(const KeyBindings& bindings) : bindings_(&bindings) {}

  // A key went down, or repeats while down (the keyboard's typematic repeat sends the
  // make code again). Appends its make bytes; false when the key sends nothing.
  bool press(SDL_Scancode key, Time now, std::vector<uint8_t>& out);
  // A key went up: appends its break bytes if it is the last key of its code.
  void release(SDL_Scancode key, Time now, std::vector<uint8_t>& out);
  // Lets go of every key held, in scancode order.
  void releaseAll(Time now, std::vector<uint8_t>& out);
  // Appends the breaks held back whose time has come.
  void due(Time now, std::vector<uint8_t>& out);
  // When the next held-back break is due, if one is.
  std::optional<Time> nextDue() const;
  bool held(SDL_Scancode key) const { return key >= 0 && key < SDL_NUM_SCANCODES && held_[key]; }

 private:
  struct Code {
    int holders = 0;        // keys held that send this code
    Time madeAt{};          // its make, when it went out after the code was up
    bool breakHeld = false; // all its keys are up; the break waits for breakAt
    Time breakAt{};
    Set1Code sent;          // the bytes of the held-back break
  };
  const KeyBindings* bindings_;
  std::bitset<SDL_NUM_SCANCODES> held_;
  Code codes_[0x80];
};

}  // namespace host
