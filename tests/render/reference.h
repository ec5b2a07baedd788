// reference.h -- a plain, unoptimised rendering of the view, written straight from the
// renderer's contract, that the real renderer is checked against byte for byte.
//
// It uses the projection tables (checked on their own) but none of the renderer's
// code: its own fan, its own column steps, its own march, 64-bit sums wrapped to 32.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "core/world.h"
#include "render/projection.h"

namespace reference {

inline constexpr int kPlaneBytes = 65536;
using Planes = std::array<std::vector<uint8_t>, 4>;

inline Planes MakePlanes(uint8_t fill) {
  Planes planes;
  for (auto& p : planes) p.assign(kPlaneBytes, fill);
  return planes;
}

inline int32_t Wrap32(int64_t v) { return static_cast<int32_t>(v); }

inline int32_t WrapHeading(int32_t h) {
  if (h < 0) h += 6433;
  if (h > 6432) h -= 6433;
  return h;
}

// Column steps of every column, [c * DepthRows + j], for the pose's heading, and each
// column's unit vector they are multiples of.
struct Steps {
  std::vector<int32_t> x, y;
  std::vector<int32_t> ux, uy;
};

inline Steps ColumnSteps(const ViewPoseRecord& pose) {
  const int32_t hl = WrapHeading(pose.heading - 804);
  const int32_t hr = WrapHeading(pose.heading + 804);
  const int32_t lx = Wrap32(int64_t{pose.x} + int64_t{CosTable[hl]} * FarDistance);
  const int32_t ly = Wrap32(int64_t{pose.y} + int64_t{SinTable[hl]} * FarDistance);
  const int32_t rx = Wrap32(int64_t{pose.x} + int64_t{CosTable[hr]} * FarDistance);
  const int32_t ry = Wrap32(int64_t{pose.y} + int64_t{SinTable[hr]} * FarDistance);
  const int32_t sx = Wrap32(int64_t{rx} - lx) / 320;
  const int32_t sy = Wrap32(int64_t{ry} - ly) / 320;
  Steps steps;
  steps.x.resize(320 * DepthRows);
  steps.y.resize(320 * DepthRows);
  steps.ux.resize(320);
  steps.uy.resize(320);
  for (int c = 0; c < 320; ++c) {
    const int32_t fx = Wrap32(int64_t{lx} + int64_t{c} * sx);
    const int32_t fy = Wrap32(int64_t{ly} + int64_t{c} * sy);
    const int32_t ux = Wrap32(int64_t{fx} - pose.x) / FarDistance;
    const int32_t uy = Wrap32(int64_t{fy} - pose.y) / FarDistance;
    steps.ux[c] = ux;
    steps.uy[c] = uy;
    for (int j = 0; j < DepthRows; ++j) {
      steps.x[c * DepthRows + j] = DeltaZTable[j] * ux;
      steps.y[c * DepthRows + j] = DeltaZTable[j] * uy;
    }
  }
  return steps;
}

inline void FillSpan(uint8_t* page, int32_t first, int32_t last, uint8_t colour) {
  for (int32_t o = first; o <= last; o += 80) page[o] = colour;
}

// The height index, kept inside a HeightDivideTable row.
inline int32_t HeightIndex(int64_t m) { return static_cast<int32_t>(std::clamp<int64_t>(m, 0, 1023)); }

// Column c into `page` (the draw page of plane c & 3).
inline void DrawColumn(uint8_t* page, const ViewPoseRecord& pose, const Steps& steps, int32_t c) {
  const int32_t base = c * DepthRows;
  const int32_t column = c / 4;
  int32_t rayX = pose.x, rayY = pose.y;
  int32_t top = 0, bottom = 31920, shade = 0;
  for (int32_t j = 0; j < DepthRows; ++j) {
    const int32_t n = DepthRows - j;
    rayX = Wrap32(int64_t{rayX} + steps.x[base + j]) & 262143;
    rayY = Wrap32(int64_t{rayY} + steps.y[base + j]) & 262143;
    const int32_t cell = (rayY >> 10) * 256 + (rayX >> 10);
    int32_t m = HeightIndex(int64_t{CeilingHeights[cell]} + pose.z);
    int32_t e = 16000 - HeightDivideTable[j * 1024 + m];
    if (e > top && e < 32000) {
      if (e > bottom) e = bottom;
      uint8_t colour = ShadeTable[(shade / 256) * 256 + CeilingColours[cell]];
      FillSpan(page, top + column, e + column, colour);
      top = e;
    }
    m = HeightIndex(int64_t{FloorHeights[cell]} - pose.z + 512);
    e = 16000 + HeightDivideTable[j * 1024 + m];
    if (e < bottom) {
      if (e < top) e = top;
      uint8_t colour = ShadeTable[(shade / 256) * 256 + FloorColours[cell]];
      FillSpan(page, e + column, bottom + column, colour);
      bottom = e;
    }
    if (n <= ShadeRows) shade += ShadeStep;
  }
  if (bottom > top) FillSpan(page, top + column, bottom + column, 0);
}

// The whole view into the page at `drawOffset` (0 or 32000) of the four planes.
inline void RenderView(Planes& planes, const ViewPoseRecord& pose, int32_t drawOffset) {
  const Steps steps = ColumnSteps(pose);
  for (int c = 0; c < 320; ++c) DrawColumn(planes[c & 3].data() + drawOffset, pose, steps, c);
}

}  // namespace reference
