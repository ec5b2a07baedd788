// virtual_pad.cpp -- the window host with a gamepad of SDL's own making (a virtual
// joystick in the game controller's layout), plugged in, moved and pulled out on a
// timetable, for the window tests.
//
// Usage: grotto_virtual_pad TIMETABLE -- GROTTO-ARGS...
// TIMETABLE is STEP[;STEP]..., each MS:ACTION, MS in ms from the start: "plug",
// "unplug", an axis set (lefty=-0.5: -1..1, a trigger 0..1) or a button set
// (start=1, start=0), by SDL's names. The window runs as grotto runs it (its config file
// too).
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/session/config.h"
#include "host/session/data_files.h"
#include "host/session/options.h"
#include "host/window/window.h"

namespace {

struct Step {
  int ms = 0;
  std::string action;
};

std::vector<Step> ParseTimetable(const std::string& text) {
  std::vector<Step> steps;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(';', at);
    std::string step = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    size_t colon = step.find(':');
    if (colon == std::string::npos) continue;
    steps.push_back({std::atoi(step.substr(0, colon).c_str()), step.substr(colon + 1)});
  }
  return steps;
}

// The pad's life on its own thread: SDL's joystick calls may come from any thread.
void Play(const std::vector<Step>& steps) {
  const auto start = std::chrono::steady_clock::now();
  SDL_JoystickID id = -1;
  SDL_Joystick* stick = nullptr;
  for (const Step& s : steps) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(s.ms));
    if (s.action == "plug") {
      SDL_VirtualJoystickDesc desc;
      SDL_zero(desc);
      desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
      desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
      desc.naxes = SDL_CONTROLLER_AXIS_MAX;
      desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
      desc.name = "grotto test pad";
      const int index = SDL_JoystickAttachVirtualEx(&desc);
      stick = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
      if (!stick) {
        std::fprintf(stderr, "virtual_pad: cannot make the pad: %s\n", SDL_GetError());
        return;
      }
      id = SDL_JoystickInstanceID(stick);
      // A trigger at rest is the bottom of its axis.
      SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
      SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
      continue;
    }
    if (!stick) continue;
    if (s.action == "unplug") {
      SDL_JoystickClose(stick);
      stick = nullptr;
      for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
      }
      continue;
    }
    const size_t eq = s.action.find('=');
    const std::string name = s.action.substr(0, eq);
    const double value = std::atof(s.action.substr(eq + 1).c_str());
    const SDL_GameControllerAxis axis = SDL_GameControllerGetAxisFromString(name.c_str());
    const SDL_GameControllerButton button = SDL_GameControllerGetButtonFromString(name.c_str());
    if (axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT) {
      SDL_JoystickSetVirtualAxis(stick, axis, static_cast<Sint16>(value * 65535 - 32768));
    } else if (axis != SDL_CONTROLLER_AXIS_INVALID) {
      SDL_JoystickSetVirtualAxis(stick, axis, static_cast<Sint16>(value * 32767));
    } else if (button != SDL_CONTROLLER_BUTTON_INVALID) {
      SDL_JoystickSetVirtualButton(stick, button, value != 0 ? 1 : 0);
    } else {
      std::fprintf(stderr, "virtual_pad: no axis or button '%s'\n", name.c_str());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::string(argv[2]) != "--") {
    std::fprintf(stderr, "usage: grotto_virtual_pad TIMETABLE -- GROTTO-ARGS...\n");
    return 2;
  }
  const std::vector<Step> steps = ParseTimetable(argv[1]);
  // grotto's own command line: its name, then what follows "--".
  std::vector<char*> args{argv[0]};
  for (int i = 3; i < argc; ++i) args.push_back(argv[i]);
  host::Options commandLine, options;
  host::Config config;
  std::string error, source;
  host::DataFiles files;
  const int count = static_cast<int>(args.size());
  if (!host::ParseOptions(count, args.data(), commandLine, error) ||
      !host::SettleOptions(count, args.data(), commandLine, config, source, options, error) ||
      !files.choose(options, error)) {
    std::fprintf(stderr, "virtual_pad: %s\n", error.c_str());
    return 2;
  }
  if (SDL_Init(SDL_INIT_GAMECONTROLLER) != 0) {
    std::fprintf(stderr, "virtual_pad: %s\n", SDL_GetError());
    return 2;
  }
  std::thread pad(Play, steps);
  const int status = host::RunWindow(options, files);
  pad.join();
  return status;
}
