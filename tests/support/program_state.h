// program_state.h -- puts the state the timer tick works on back as at program start,
// so tests of the tick's parts do not see each other's leftovers.
#pragma once

#include "core/flight.h"
#include "core/world.h"
#include "display/fader.h"
#include "interrupts/attract.h"
#include "interrupts/keyboard.h"
#include "interrupts/misc.h"
#include "interrupts/timer.h"

namespace test {

inline void ResetTickState() {
  PlayerState = {};
  ViewPose = {};
  userActive = 0;
  tickCount = 0;
  secondElapsed = 0;
  CameraTable = {};
  idleTicks = 0;
  nextCamera = 0;
  currentCamera = 0;
  attractState = 0;
  fadeState = kFadeIdle;
  fadeTicks = 0;
  randomState = 0xDEAD;
  for (int i = 0; i < kKeyTableSize; ++i) KeyTable[i] = static_cast<uint8_t>(KeyTable[i] & ~kKeyHeld);
}

}  // namespace test
