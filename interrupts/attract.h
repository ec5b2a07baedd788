// attract.h -- the attract mode: after 420 idle ticks the view leaves the user's
// camera for one of 32 automatically flying cameras drawn at random (another every
// 420 idle ticks), each change hidden behind a fade to black and back; the first tick
// of flying brings the user's camera back the same way.
//
// StepCameras runs in the tick (idle count, draws, moving the current camera);
// SelectView and StepAttract run in the frame loop (switching at the right moment of
// the fade, copying the camera into ViewPose, starting fades).
#pragma once

#include <cstdint>

inline constexpr int kCameraCount = 64;
inline constexpr uint8_t kFlyingCameras = 32;  // entries 0..31 fly
inline constexpr uint8_t kUserCamera = 32;     // mirrors PlayerState while shown
inline constexpr uint8_t kStillCamera = 33;    // a random pose, never moved
inline constexpr uint8_t kDrawnCameras = 34;   // a draw names 0..33
inline constexpr uint32_t kIdleTicksPerDraw = 420;  // 7 s of ticks
inline constexpr int32_t kCameraHeadingSpan = 1608192;  // 6282 heading steps * 256
inline constexpr int32_t kCameraAltitude = 163840;      // 160 units

// 64 cameras as eight parallel arrays, in this memory order. Entries 34..63 are set
// up like the others and never shown.
struct CameraTableRecord {
  int32_t x[kCameraCount];            // 1/1024 cell
  int32_t y[kCameraCount];            // 1/1024 cell
  int32_t z[kCameraCount];            // 1/1024 unit; ViewPose z is z >> 10
  int32_t headingRate[kCameraCount];  // 1/256 heading step a tick
  int32_t heading[kCameraCount];      // 1/256 heading step; ViewPose heading is heading >> 8.
                                      // Flying cameras keep 0..1608192, which is 151 steps
                                      // short of a turn: their view jumps when it wraps.
  int32_t vx[kCameraCount];           // 1/1024 cell a tick
  int32_t vy[kCameraCount];           // 1/1024 cell a tick
  int32_t vz[kCameraCount];           // 1/1024 unit a tick; always 0
};
extern CameraTableRecord CameraTable;

// Ticks since the last user activity or the last draw.
extern volatile uint32_t idleTicks;
// The camera the attract mode wants to show (written by the tick).
extern volatile uint8_t nextCamera;
// The camera shown now (written by the frame loop, read by the tick).
extern volatile uint8_t currentCamera;
// attractState values.
inline constexpr uint8_t kAttractShowing = 0;    // showing currentCamera, no fade
inline constexpr uint8_t kAttractFadeOut = 1;    // fade-out wanted; lasts within one StepAttract
inline constexpr uint8_t kAttractFadingOut = 2;  // fading to black
inline constexpr uint8_t kAttractChosen = 3;     // new camera chosen, screen still black
inline constexpr uint8_t kAttractFadingIn = 4;   // fading in
extern uint8_t attractState;

// Fills all 64 entries from Random (six draws each), selects the user's camera and
// runs StepCameras once. Once at start-up, with the tick running.
void InitCameras();
// One tick: counts idle ticks (a tick with userActive asks for the user's camera and
// moves nothing), draws a camera every 420 idle ticks, moves the current flying
// camera, and copies PlayerState's pose into the user's camera while it is shown.
void StepCameras();
// Before each frame: switches to nextCamera once the fade to black has ended, and
// copies the current camera into ViewPose.
void SelectView();
// After each frame is shown: starts the fade to black when another camera is wanted,
// and the fade in once the new one is chosen.
void StepAttract();
