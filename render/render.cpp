// render.cpp -- the frame renderer: the fan of column rays and the plane-by-plane draw.
#include "render/render.h"

#include "core/flight.h"
#include "core/world.h"
#include "display/vga.h"
#include "platform/platform.h"
#include "render/lowvox.h"
#include "render/projection.h"

int32_t CachedHeading = kNoHeading;

namespace {

// Half the view's width: a quarter turn across the screen.
constexpr int32_t kHalfFan = 804;
// Columns of one plane drawn together.
constexpr int32_t kGroup = 16;

// The ray fan of one view. Positions are summed modulo 2^32 (the map repeats, and
// only differences of nearby points are divided), so the steps depend on the heading
// alone.
struct Fan {
  uint32_t leftX, leftY;    // far point of column 0
  int32_t stepX, stepY;     // far-point step from one column to the next
};

Fan FanFor(const ViewPoseRecord& pose) {
  const int32_t left = WrapHeading(pose.heading - kHalfFan);
  const int32_t right = WrapHeading(pose.heading + kHalfFan);
  const uint32_t far = static_cast<uint32_t>(FarDistance);
  const uint32_t x = static_cast<uint32_t>(pose.x);
  const uint32_t y = static_cast<uint32_t>(pose.y);
  const uint32_t lx = x + static_cast<uint32_t>(CosTable[left]) * far;
  const uint32_t ly = y + static_cast<uint32_t>(SinTable[left]) * far;
  const uint32_t rx = x + static_cast<uint32_t>(CosTable[right]) * far;
  const uint32_t ry = y + static_cast<uint32_t>(SinTable[right]) * far;
  return {lx, ly, static_cast<int32_t>(rx - lx) / kScreenColumns, static_cast<int32_t>(ry - ly) / kScreenColumns};
}

// Column c's steps for every depth row: its unit vector (eye to far point over the
// far distance) times each row's distance step; the renderer is told the vector.
void FillColumnSteps(const Fan& fan, const ViewPoseRecord& pose, int32_t c) {
  const uint32_t farX = fan.leftX + static_cast<uint32_t>(c) * static_cast<uint32_t>(fan.stepX);
  const uint32_t farY = fan.leftY + static_cast<uint32_t>(c) * static_cast<uint32_t>(fan.stepY);
  const int32_t ux = static_cast<int32_t>(farX - static_cast<uint32_t>(pose.x)) / FarDistance;
  const int32_t uy = static_cast<int32_t>(farY - static_cast<uint32_t>(pose.y)) / FarDistance;
  const int32_t rows = DepthRows;
  // Local, non-aliasing views of the tables, so the loop runs in vector registers.
  const uint8_t* const __restrict distance = DeltaZTable;
  int32_t* const __restrict stepX = ColumnStepX + c * rows;
  int32_t* const __restrict stepY = ColumnStepY + c * rows;
  // |ux| and |uy| are at most 1025: the far point's offset is at most 1024 x FarDistance
  // (a direction times the distance, or between two of them) unless that overflows, and
  // then any 32-bit offset over a FarDistance of 2^21 or more is. So the steps are
  // products of 16-bit numbers, which vector units multiply eight at a time.
  const int16_t nx = static_cast<int16_t>(ux), ny = static_cast<int16_t>(uy);
  for (int32_t j = 0; j < rows; ++j) {
    const int16_t d = distance[j];
    stepX[j] = d * nx;
    stepY[j] = d * ny;
  }
  SetColumnDirection(c, ux, uy);
}

}  // namespace

void RenderView() {
  if (!HeightDivideTable) return;
  const ViewPoseRecord pose = ViewPose;
  const Fan fan = FanFor(pose);
  const bool refill = CachedHeading != pose.heading;
  CachedHeading = pose.heading;

  BeginView();
  const uint32_t page = static_cast<uint32_t>(PlayerState.drawPage);
  const uint32_t pageInWindow = page - kWindowStart;
  for (int32_t p = 0; p < 4; ++p) {
    SelectPlane(p);
    uint8_t* plane = platform::VideoPlane();
    // A page that does not lie inside the window goes the slow way, where stores
    // outside it are dropped.
    const bool direct = plane && pageInWindow <= 0x10000u - static_cast<uint32_t>(kPageBytes);
    ColumnTarget = direct ? plane + pageInWindow : nullptr;
    ColumnPageAddress = page;
    // The plane's 80 columns in groups of 16 neighbouring column bytes.
    for (int32_t first = p; first < kScreenColumns; first += 4 * kGroup) {
      if (refill) {
        for (int32_t c = first; c < first + 4 * kGroup; c += 4) FillColumnSteps(fan, pose, c);
      }
      DrawColumns(first, kGroup);
    }
  }
  ColumnTarget = nullptr;  // the plane pointer lasts only until the next sequencer write
}
