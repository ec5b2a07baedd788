// gamepads.cpp -- SDL's game controllers, plugged in and out, into the input map.
#include "host/window/gamepads.h"

#include <algorithm>

namespace host {

namespace {

// The input map's buttons and axes are SDL's, in SDL's order.
static_assert(SDL_CONTROLLER_BUTTON_A == static_cast<int>(PadButton::A));
static_assert(SDL_CONTROLLER_BUTTON_BACK == static_cast<int>(PadButton::Back));
static_assert(SDL_CONTROLLER_BUTTON_START == static_cast<int>(PadButton::Start));
static_assert(SDL_CONTROLLER_BUTTON_LEFTSHOULDER == static_cast<int>(PadButton::LeftShoulder));
static_assert(SDL_CONTROLLER_BUTTON_DPAD_RIGHT == static_cast<int>(PadButton::DpadRight));
// With the last button and, below, the last axis pinned too, a plain cast converts between SDL's
// numbers and the enums, as handle() and axesNow() do.
static_assert(SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1 == kPadButtons);
static_assert(SDL_CONTROLLER_AXIS_LEFTX == static_cast<int>(Axis::LeftX));
static_assert(SDL_CONTROLLER_AXIS_RIGHTX == static_cast<int>(Axis::RightX));
static_assert(SDL_CONTROLLER_AXIS_TRIGGERLEFT == static_cast<int>(Axis::LeftTrigger));
static_assert(SDL_CONTROLLER_AXIS_TRIGGERRIGHT + 1 == kPadAxes);

std::string NameOf(SDL_GameController* c) {
  const char* name = SDL_GameControllerName(c);
  return name && *name ? name : "a gamepad";
}

}  // namespace

Gamepads::~Gamepads() {
  for (SDL_GameController* c : open_) SDL_GameControllerClose(c);
}

Gamepads::Outcome Gamepads::handle(const SDL_Event& e) {
  Outcome o;
  switch (e.type) {
    case SDL_CONTROLLERDEVICEADDED:
      o.handled = true;
      // In this event `which` is a device index, as SDL_GameControllerOpen takes; in the removal
      // below it is an instance id. A failed open is passed over without a message.
      if (SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which)) {
        if (std::find(open_.begin(), open_.end(), c) != open_.end()) {
          SDL_GameControllerClose(c);  // open already (SDL counts the opens of one device)
        } else {
          open_.push_back(c);
          o.said = "gamepad: " + NameOf(c);
        }
      }
      break;
    case SDL_CONTROLLERDEVICEREMOVED: {
      o.handled = true;
      // Matched by the joystick's instance id, which stays the same while device indices shift as
      // others come and go.
      auto gone = std::find_if(open_.begin(), open_.end(), [&](SDL_GameController* c) {
        return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) == e.cdevice.which;
      });
      // A removal that matches nothing in open_ still counts as handled, with act None and nothing
      // said.
      if (gone == open_.end()) break;
      o.act = Outcome::Act::Unplugged;
      // The name is read before the close, which may free the controller it comes from.
      o.said = NameOf(*gone) + " went away";
      SDL_GameControllerClose(*gone);
      open_.erase(gone);
      break;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      o.handled = true;
      // The range check comes before the cast: the last d-pad button, 14, passes and 15 is
      // dropped.
      if (e.cbutton.button >= kPadButtons) break;  // paddles, the touchpad ...: no binding
      o.act = e.type == SDL_CONTROLLERBUTTONDOWN ? Outcome::Act::Press : Outcome::Act::Release;
      o.button = static_cast<PadButton>(e.cbutton.button);
      break;
    case SDL_CONTROLLERAXISMOTION:
      o.handled = true;
      if (e.caxis.axis >= kPadAxes) break;
      o.act = Outcome::Act::Move;
      o.axis = static_cast<Axis>(e.caxis.axis);
      // -32768 and -32767 both give -1.0, and 32767 gives 1.0.
      o.value = Scaled(e.caxis.value);
      break;
    default:
      break;
  }
  return o;
}

}  // namespace host
