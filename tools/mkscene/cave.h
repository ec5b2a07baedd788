// cave.h -- the procedural default cave: height maps, baked-light colour maps, palette.
#pragma once

#include <cstdint>

#include "tools/mkscene/scene.h"

namespace mkscene {

inline constexpr uint32_t kDefaultSeed = 1;

// Where the user's flight starts: cell column 128, row 255, facing -y (toward row 0
// and below), the eye this far above the floor.
inline constexpr int kStartColumn = 128;
inline constexpr int kStartRow = 255;
inline constexpr int kStartHover = 128;
// Altitude the automatic cameras fly at.
inline constexpr int kCameraAltitude = 160;

// The materials of the default cave; material k owns palette ramp k (indices
// 32 k .. 32 k + 31, dark to bright).
enum Material : int { kLimestone, kSlate, kSediment, kMoss, kFlowstone, kCrystal, kIron, kWater };

// Makes the whole scene from `seed`; the same seed gives the same bytes.
Scene GenerateCave(uint32_t seed);

}  // namespace mkscene
