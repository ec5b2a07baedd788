// key_bindings.h -- which keys fly and which work the window: each of the program's
// keys and each of the window's own actions bound to one or more keys of the keyboard.
//
// A key bound to one of the program's keys sends that key's bytes (set 1); a key bound
// to one of the window's actions sends nothing and does the action; a key bound to
// nothing sends its own bytes, as the PC's keyboard would (so Home flies faster
// unless it is bound to something else). Keys are named by their position, as a
// browser names them (KeyboardEvent.code): "KeyW", "ArrowUp", "Numpad7", "Minus".
#pragma once

#include <SDL.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/session/scancodes.h"

namespace host {

enum class Action : uint8_t {
  // The program's keys.
  Faster, Slower, TurnLeft, TurnRight, SlideLeft, SlideRight, Rise, Sink, Quit,
  // The window's.
  Fullscreen, Screenshot, Record,
};
inline constexpr int kActions = 12;

struct ActionInfo {
  Action action;
  const char* name;  // in grotto.conf: key.NAME
  Set1Code code;     // what a key bound to it sends; code 0: a window action
  const char* help;
};

// Every action, in the order grotto.conf lists them.
const std::array<ActionInfo, kActions>& Actions();
std::optional<Action> ActionByName(std::string_view name);
const ActionInfo& InfoOf(Action action);

// A key's name (KeyboardEvent.code), "" for a key without one; and back (any case).
std::string_view KeyName(SDL_Scancode key);
std::optional<SDL_Scancode> KeyByName(std::string_view name);

// "Home Numpad7 ArrowUp": key names separated by spaces, at least one; false with
// `error` naming the word that is no key.
bool ParseKeyList(const std::string& text, std::vector<SDL_Scancode>& keys, std::string& error);

class KeyBindings {
 public:
  // The bindings a session starts with: each program key its cursor-block key, its
  // keypad twin and an alias for keyboards without them (the arrows for Home/End and
  // Del/PgDn, comma and period for Ins and PgUp); F11 fullscreen, F12 screenshot, F9
  // recording.
  KeyBindings();

  // Binds exactly `keys` to `action`: the keys bound to it before that are not in
  // `keys` go back to sending their own bytes, and each of `keys` leaves the action it
  // had.
  void bind(Action action, const std::vector<SDL_Scancode>& keys);
  // The keys bound to `action`, in scancode order.
  std::vector<SDL_Scancode> keysOf(Action action) const;
  std::optional<Action> actionOf(SDL_Scancode key) const;
  // What `key` sends: its action's bytes, nothing for a window action, else its own.
  Set1Code sentCodeOf(SDL_Scancode key) const;

 private:
  std::array<int8_t, SDL_NUM_SCANCODES> action_;  // an Action, or -1
};

}  // namespace host
