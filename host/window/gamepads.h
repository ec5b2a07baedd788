// gamepads.h -- the window's gamepads: SDL's game controllers (the standard layout),
// opened as they are plugged in and closed as they go, their buttons and sticks told as
// the input map's.
//
// SDL reads controllers only when the main thread looks at its events: while one is
// open the main loop looks every kPoll, and every kPlugPoll while none is, for a
// controller plugged in.
#pragma once

#include <SDL.h>

#include <chrono>
#include <string>
#include <vector>

#include "host/session/input_map.h"

namespace host {

class Gamepads {
 public:
  static constexpr std::chrono::milliseconds kPoll{8};
  static constexpr std::chrono::milliseconds kPlugPoll{250};

  Gamepads() = default;
  Gamepads(const Gamepads&) = delete;
  Gamepads& operator=(const Gamepads&) = delete;
  ~Gamepads();

  // What a controller's event asks of the input map.
  struct Outcome {
    enum class Act { None, Press, Release, Move, Unplugged };
    bool handled = false;  // the event was a controller's
    Act act = Act::None;
    PadButton button = PadButton::A;  // Press, Release
    Axis axis = Axis::LeftX;          // Move: to `value`, -1..1 (a trigger 0..1)
    double value = 0;
    std::string said;                 // a controller came or went, for the person
  };
  Outcome handle(const SDL_Event& e);

  // Each axis of each controller open, where it stands now: move(axis, value).
  template <typename Move>
  void axesNow(Move move) const {
    for (SDL_GameController* c : open_) {
      for (int a = 0; a < kPadAxes; ++a) {
        move(static_cast<Axis>(a), Scaled(SDL_GameControllerGetAxis(c, static_cast<SDL_GameControllerAxis>(a))));
      }
    }
  }

  // How long the main loop may wait before SDL looks at the controllers again.
  std::chrono::milliseconds poll() const { return open_.empty() ? kPlugPoll : kPoll; }

 private:
  // SDL's axes run -32768..32767, its triggers 0..32767.
  static double Scaled(Sint16 value) { return value < -32767 ? -1.0 : value / 32767.0; }

  std::vector<SDL_GameController*> open_;
};

}  // namespace host
