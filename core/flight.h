// flight.h -- flight control: the eight flight keys turned into motion of the user's
// camera (PlayerState), once per tick, with the eye hovering over the floor.
//
// Keys (KeyTable entries 0..7, held while bit 7 is set): Del/PgDn turn 16 heading
// steps a tick left/right; Home/End add +-32 to forwardSpeed (limits 2500 forward,
// 1200 back); Ins/PgUp +-32 to sideSpeed (limit 2000 either way); minus/equals raise
// or lower hover by half a unit a tick. A speed whose keys did nothing in a tick dies
// away by 24 a tick. The eye never collides: it climbs toward the floor height under
// it plus hover (at least 1024 a tick, accelerating by 192), falls toward it (at most
// 400 a tick up, accelerating downward by 48), and lands only on its way up.
//
// Positions, altitudes and speeds are 32-bit registers: sums wrap modulo 2^32.
#pragma once

#include <cstdint>

inline constexpr int32_t kTurnStep = 16;        // heading steps a tick
inline constexpr int32_t kSpeedStep = 32;       // 1/1024 cell a tick, per tick held
inline constexpr int32_t kForwardLimit = 2500;  // added to only while below
inline constexpr int32_t kBackwardLimit = -1200;
inline constexpr int32_t kSideLimit = 2000;     // either way
inline constexpr int32_t kSpeedDecay = 24;      // per tick once released
inline constexpr int32_t kHoverStep = 512;      // 1/1024 unit a tick
inline constexpr int32_t kClimbMin = 1024;      // 1/1024 unit a tick
inline constexpr int32_t kClimbAccel = 192;
inline constexpr int32_t kFallMax = 400;        // the most a climb keeps above the target
inline constexpr int32_t kFallAccel = 48;
inline constexpr int32_t kQuarterTurn = 1608;   // heading steps from forward to the left

// 1: in the last FlyStep a turn key was held, the camera moved horizontally, or its
// vertical motion had not settled. Read by StepCameras in the following tick.
extern uint8_t userActive;

// One tick of flight: keys, speeds, motion along the heading, the hover physics; sets
// PlayerState.frameDue. Called only by the timer tick.
void FlyStep();
// A heading moved by at most one turn out of 0..6432 brought back into it.
int32_t WrapHeading(int32_t heading);
// Moves (x, y) by `speed` along heading h (0..6432): x += (speed * CosTable[h]) >> 10,
// y += (speed * SinTable[h]) >> 10, arithmetic shifts (fractions round toward minus
// infinity).
void MoveAlong(int32_t& x, int32_t& y, int32_t heading, int32_t speed);
