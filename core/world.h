// world.h -- the world flown through (the six scene tables) and the two records that
// tie the program together: PlayerState, the user's camera and the frame loop's
// bookkeeping, and ViewPose, the pose the current frame is drawn from.
//
// Units: horizontal positions are signed 32-bit in 1/1024 cell, the map is 256 x 256
// cells and repeats (cell = (position >> 10) & 255); altitudes are height units,
// floor at FloorHeights, ceiling at 512 - CeilingHeights; headings 0..6432, 6433 to
// a turn, heading h being the angle h/1024 - pi.
#pragma once

#include <cstdint>

// Scene tables, zero until LoadScene, read-only after it.
inline constexpr int kPaletteBytes = 768;
// How many times the map tables have been filled; what is derived from them (the
// renderer's packed cells) is keyed on it. Whoever fills them outside LoadScene counts
// it too.
extern uint32_t SceneLoads;
inline constexpr int kShadeBytes = 32 * 256;
inline constexpr int kMapBytes = 256 * 256;

extern uint8_t ScenePalette[kPaletteBytes];  // "scene1.rgb": red, green, blue per colour, 8 bits each
extern uint8_t ShadeTable[kShadeBytes];      // "scene1.shd": index drawn for colour c at shade row r: [r * 256 + c]
extern uint8_t FloorColours[kMapBytes];      // "scene1.ft": [row * 256 + column], row from y
extern uint8_t FloorHeights[kMapBytes];      // "scene1.f3d": floor altitude 0..255
extern uint8_t CeilingColours[kMapBytes];    // "scene1.ct"
extern uint8_t CeilingHeights[kMapBytes];    // "scene1.c3d": ceiling altitude = 512 - value

// The user's camera and the frame loop's bookkeeping. Fifteen fields in this order;
// all signed 32-bit but frameDue. Fields that an interrupt writes and the main flow
// polls are volatile, so every poll reads memory afresh.
struct PlayerStateRecord {
  int32_t groundTarget;               // 1/1024 unit: altitude the hover physics steers z toward
  int32_t fps;                        // frames per second shown on screen
  int32_t sideSpeed;                  // 1/1024 cell per tick; positive moves toward the left
  int32_t verticalSpeed;              // 1/1024 unit per tick
  int32_t drawPage;                   // linear address of the page being drawn: window start + drawOffset
  int32_t drawOffset;                 // bytes: 0 or 32000, the page being drawn within each plane
  int32_t heading;                    // heading steps 0..6432
  int32_t forwardSpeed;               // 1/1024 cell per tick; negative moves backward
  int32_t x;                          // 1/1024 cell
  int32_t y;                          // 1/1024 cell
  int32_t hover;                      // 1/1024 unit: eye height over the floor
  int32_t z;                          // 1/1024 unit: eye altitude
  volatile int32_t framesLastSecond;  // frames completed during the last 60 ticks
  volatile int32_t framesThisSecond;  // frames completed since the last 60-tick mark
  volatile uint8_t frameDue;          // 1: a tick has passed since the last frame
};
extern PlayerStateRecord PlayerState;

// The pose the current frame is drawn from.
struct ViewPoseRecord {
  int32_t x;        // 1/1024 cell
  int32_t y;        // 1/1024 cell
  int32_t z;        // whole height units
  int32_t heading;  // heading steps 0..6432
};
extern ViewPoseRecord ViewPose;

// Loads the six tables, each with one read of its size: a shorter file fills only its
// first bytes, a longer one is read only up to the size. When a file cannot be opened
// it prints one line naming the file and the reason and returns false; the tables
// already read stay loaded.
bool LoadScene();
// Loads ScenePalette from `name`; false (after the same one-line message) when the
// file cannot be opened.
bool LoadPalette(const char* name);
