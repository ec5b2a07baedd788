// flight.cpp -- flight control: keys to speeds, speeds to motion, the hover physics.
#include "core/flight.h"

#include "core/world.h"
#include "interrupts/keyboard.h"
#include "render/projection.h"

uint8_t userActive;

namespace {

// KeyTable entries of the flight keys.
constexpr int kKeyTurnLeft = 0;   // Del
constexpr int kKeyTurnRight = 1;  // PgDn
constexpr int kKeyForward = 2;    // Home
constexpr int kKeyBackward = 3;   // End
constexpr int kKeySlideLeft = 4;  // Ins
constexpr int kKeySlideRight = 5; // PgUp
constexpr int kKeyRise = 6;       // minus
constexpr int kKeySink = 7;       // equals

bool Held(int entry) { return KeyTable[entry] >= kKeyHeld; }

// 32-bit register arithmetic: the result modulo 2^32, read as signed.
int32_t Add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t Sub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
int32_t Mul(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }

// A speed whose keys did nothing this tick: within 23 of rest it stops, else it
// loses 24.
int32_t Decay(int32_t speed) {
  if (speed >= -(kSpeedDecay - 1) && speed <= kSpeedDecay - 1) return 0;
  return speed < 0 ? speed + kSpeedDecay : speed - kSpeedDecay;
}

}  // namespace

int32_t WrapHeading(int32_t heading) {
  if (heading < 0) heading += kHeadingCount;
  if (heading > kHeadingCount - 1) heading -= kHeadingCount;
  return heading;
}

void MoveAlong(int32_t& x, int32_t& y, int32_t heading, int32_t speed) {
  x = Add(x, Mul(speed, CosTable[heading]) >> 10);
  y = Add(y, Mul(speed, SinTable[heading]) >> 10);
}

void FlyStep() {
  PlayerStateRecord& p = PlayerState;
  userActive = 0;
  bool forwardKeyUsed = false;
  bool sideKeyUsed = false;

  if (Held(kKeyTurnLeft)) {
    p.heading = WrapHeading(p.heading - kTurnStep);
    userActive = 1;
  }
  if (Held(kKeyTurnRight)) {
    p.heading = WrapHeading(p.heading + kTurnStep);
    userActive = 1;
  }

  // A key that finds its speed at the limit does nothing and counts as released.
  if (Held(kKeyForward) && p.forwardSpeed < kForwardLimit) {
    p.forwardSpeed += kSpeedStep;
    forwardKeyUsed = true;
  }
  if (Held(kKeyBackward) && p.forwardSpeed > kBackwardLimit) {
    p.forwardSpeed -= kSpeedStep;
    forwardKeyUsed = true;
  }
  if (Held(kKeySlideLeft) && p.sideSpeed < kSideLimit) {
    p.sideSpeed += kSpeedStep;
    sideKeyUsed = true;
  }
  if (Held(kKeySlideRight) && p.sideSpeed > -kSideLimit) {
    p.sideSpeed -= kSpeedStep;
    sideKeyUsed = true;
  }

  if (Held(kKeyRise)) p.hover = Add(p.hover, kHoverStep);
  if (Held(kKeySink)) p.hover = Sub(p.hover, kHoverStep);

  // Both motions use this tick's heading and add up.
  if (p.sideSpeed != 0) {
    MoveAlong(p.x, p.y, WrapHeading(p.heading - kQuarterTurn), p.sideSpeed);
    if (!sideKeyUsed) p.sideSpeed = Decay(p.sideSpeed);
  }
  if (p.forwardSpeed != 0) {
    MoveAlong(p.x, p.y, p.heading, p.forwardSpeed);
    if (!forwardKeyUsed) p.forwardSpeed = Decay(p.forwardSpeed);
  }
  if (p.forwardSpeed != 0 || p.sideSpeed != 0) userActive = 1;

  // The map repeats every 256 cells; the position itself is never wrapped.
  int32_t column = (p.x >> 10) & 255;
  int32_t row = (p.y >> 10) & 255;
  p.groundTarget = Mul(Add(FloorHeights[row * 256 + column], p.hover >> 10), 1024);

  // The vertical speed follows from the altitude before this tick's move.
  if (p.z < p.groundTarget) {
    p.verticalSpeed = p.verticalSpeed < kClimbMin ? kClimbMin : Add(p.verticalSpeed, kClimbAccel);
  } else if (p.z > p.groundTarget) {
    p.verticalSpeed = p.verticalSpeed > kFallMax ? kFallMax : Sub(p.verticalSpeed, kFallAccel);
  }
  p.z = Add(p.z, p.verticalSpeed);

  // Lands within one tick's climb of the target; the window is empty unless rising.
  if (Sub(p.groundTarget, p.verticalSpeed) < p.z && p.z < Add(p.groundTarget, p.verticalSpeed)) {
    p.z = p.groundTarget;
    p.verticalSpeed = 0;
  } else if (p.verticalSpeed != 0) {
    userActive = 1;
  }

  p.frameDue = 1;
}
