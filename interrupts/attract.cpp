// attract.cpp -- the attract-mode cameras, their draws and the fades around a switch.
#include "interrupts/attract.h"

#include "core/flight.h"
#include "core/world.h"
#include "display/fader.h"
#include "interrupts/misc.h"

// Moves a table of cameras and switches the view between them behind a fade to black. The tick
// side advances the current camera and writes its wish to nextCamera; the frame side alone changes
// currentCamera after start-up, once the screen is black. attractState carries the fade's progress
// between SelectView, which waits for the fader to go idle, and StepAttract, which starts the
// fades.
CameraTableRecord CameraTable;
volatile uint32_t idleTicks;
volatile uint8_t nextCamera;
volatile uint8_t currentCamera;
uint8_t attractState;

namespace {

// A signed draw rem this gives a starting heading of -6282..6282 steps.
constexpr int32_t kHeadingDrawModulus = 6283;

int32_t LowByte() { return Random() & 0xFF; }
int32_t Signed() { return static_cast<int16_t>(Random()); }

// Positions are 32-bit registers and unbounded: they wrap modulo 2^32.
int32_t Add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }

}  // namespace

void InitCameras() {
  CameraTableRecord& c = CameraTable;
  for (int i = 0; i < kCameraCount; ++i) {
    c.x[i] = LowByte() * 1024;
    c.y[i] = LowByte() * 1024;
    c.z[i] = kCameraAltitude;
    // % truncates: the signed draws give remainders of either sign.
    int32_t heading = (Signed() % kHeadingDrawModulus) * 256;
    // One addition is enough: a draw of -1 gives -256, which becomes 1607936.
    if (heading < 0) heading += kCameraHeadingSpan;
    c.heading[i] = heading;
    c.vx[i] = Signed() % 32 - 16;  // -47..15
    c.vy[i] = Signed() % 32 - 16;
    c.vz[i] = 0;
    c.headingRate[i] = Signed() % 64 - 32;  // -95..31
  }
  currentCamera = kUserCamera;
  nextCamera = kUserCamera;
  // Replaces the random pose just given to the user's camera with PlayerState's.
  StepCameras();
}

void StepCameras() {
  CameraTableRecord& c = CameraTable;
  idleTicks = idleTicks + 1;
  if (userActive != 0) {
    nextCamera = kUserCamera;
    idleTicks = 0;
  } else {
    if (idleTicks == kIdleTicksPerDraw) {
      idleTicks = 0;
      // A draw may name the camera already shown, and then no fade starts.
      nextCamera = static_cast<uint8_t>(LowByte() % kDrawnCameras);
    }
    uint8_t i = currentCamera;
    if (i < kFlyingCameras) {
      c.x[i] = Add(c.x[i], c.vx[i]);
      c.y[i] = Add(c.y[i], c.vy[i]);
      c.z[i] = Add(c.z[i], c.vz[i]);
      // The rate is within -95..31, so a single correction below brings the sum back into range.
      int32_t heading = c.heading[i] + c.headingRate[i];
      if (heading > kCameraHeadingSpan) heading -= kCameraHeadingSpan;
      if (heading < 0) heading += kCameraHeadingSpan;
      c.heading[i] = heading;
    }
  }
  // Runs on idle ticks too, so the user's view keeps following PlayerState until the screen is
  // black.
  if (currentCamera == kUserCamera) {
    c.x[kUserCamera] = PlayerState.x;
    c.y[kUserCamera] = PlayerState.y;
    c.z[kUserCamera] = PlayerState.z;
    c.heading[kUserCamera] = PlayerState.heading * 256;  // not wrapped: up to 6432 * 256
  }
}

void SelectView() {
  if (attractState == kAttractFadingOut && fadeState == kFadeIdle) {
    currentCamera = nextCamera;  // the camera wanted when the screen went black
    attractState = kAttractChosen;
  } else if (attractState == kAttractFadingIn && fadeState == kFadeIdle) {
    attractState = kAttractShowing;
  }
  const CameraTableRecord& c = CameraTable;
  uint8_t i = currentCamera;
  ViewPose.x = c.x[i];
  ViewPose.y = c.y[i];
  ViewPose.z = c.z[i] >> 10;
  ViewPose.heading = c.heading[i] >> 8;
}

void StepAttract() {
  // A wish that changes during a fade waits here until the fade in has ended.
  if (attractState == kAttractShowing) {
    if (currentCamera == nextCamera) return;
    attractState = kAttractFadeOut;
  }
  if (attractState == kAttractFadeOut) {
    FadeToColour(0, 0, 0);
    attractState = kAttractFadingOut;
  } else if (attractState == kAttractChosen) {
    FadeFromColour(0, 0, 0);
    attractState = kAttractFadingIn;
  }
}
