// projection.cpp -- builds the direction, distance-step, height-divide and column tables.
#include "render/projection.h"

#include <cmath>
#include <numbers>

#include "platform/platform.h"
#include "render/render.h"

// Fills the tables that let a ray be marched by additions and lookups instead of trigonometry and
// division. BuildProjectionTables drives the work: it stores the sizes, replaces the old buffers,
// then runs the fills in dependency order, since FillHeightDivide and the FarDistance sum both
// read the steps FillDeltaZ wrote. ColumnStepX and ColumnStepY are only allocated here; RenderView
// fills them when the heading changes.
int32_t CosTable[kHeadingCount];
int32_t SinTable[kHeadingCount];
uint8_t* DeltaZTable = nullptr;
int16_t* HeightDivideTable = nullptr;
int32_t* ColumnStepX = nullptr;
int32_t* ColumnStepY = nullptr;

int32_t DepthScale = 0;
int32_t DeltaZCount = 0;
int32_t DepthRows = 0;
int32_t ShadeRows = 0;
int32_t ShadeStep = 0;
int32_t FarDistance = 0;
uint32_t ProjectionBuilds = 0;

namespace {

template <typename T>
void Release(T*& table) {
  if (table) platform::Free(table);
  table = nullptr;
}

// The directions of all headings. The angle is kept in single precision, where every
// step of 1/1024 from -pi is exact; each product is formed in extended precision and
// truncated toward zero.
void FillDirections() {
  float angle = -std::numbers::pi_v<float>;
  for (int i = 0; i < kHeadingCount; ++i) {
    long double a = angle;
    // No heading reaches 1024: even heading 3217, about 0.000009 from angle zero, truncates to
    // cosine 1023 and sine 0.
    CosTable[i] = static_cast<int32_t>(std::cos(a) * 1024.0L);
    SinTable[i] = static_cast<int32_t>(std::sin(a) * 1024.0L);
    angle = angle + 1.0f / 1024;
  }
}

void FillDeltaZ() {
  for (int32_t j = 0; j <= DeltaZCount - 2; ++j) {
    // With the start-up 200 and 200, the step is 1 up to row 99, 2 from row 100 (200 / 100) and 3
    // from row 134 (200 / 66).
    uint8_t step = static_cast<uint8_t>(DepthScale / (DeltaZCount - j));
    DeltaZTable[j] = step == 0 ? 1 : step;
  }
  // Replaces the loop's value, so row 1 already lies at distance 17.
  if (DeltaZCount > 0) DeltaZTable[0] = 16;
}

// Row j holds the projection at distance 1 + DeltaZTable[0] + ... + DeltaZTable[j-1].
void FillHeightDivide() {
  int32_t d = 0;
  for (int32_t j = 0; j <= DepthRows - 2; ++j) {
    if (d == 0) d = 1;
    int16_t* row = HeightDivideTable + j * kHeightIndices;
    for (int32_t m = 0; m < kHeightIndices; ++m) {
      // At row 1, m = 500 gives 64 * 12 / 17 = 45 rows, stored as 3600. The clamp keeps the
      // largest entry at 399 * 80 = 31920, which fits 16 bits.
      int32_t v = 64 * (512 - m) / d;
      if (v > 399) {
        v = 399;
      } else if (v < -399) {
        v = -399;
      }
      row[m] = static_cast<int16_t>(v * 80);
    }
    d += DeltaZTable[j];
  }
}

}  // namespace

void BuildProjectionTables(int32_t depthScale, int32_t deltaZCount, int32_t depthRows, int32_t shadeRows) {
  DepthScale = depthScale;
  DeltaZCount = deltaZCount;
  DepthRows = depthRows;
  ShadeRows = shadeRows;

  Release(HeightDivideTable);
  Release(DeltaZTable);
  Release(ColumnStepX);
  Release(ColumnStepY);
  // The new step buffers hold nothing yet, so the next RenderView must refill them.
  CachedHeading = kNoHeading;

  const size_t rows = depthRows > 0 ? static_cast<size_t>(depthRows) : 0;
  const size_t steps = deltaZCount > 0 ? static_cast<size_t>(deltaZCount) : 0;
  const size_t heightBytes = rows * kHeightIndices * sizeof(int16_t);
  const size_t columnBytes = rows * kScreenColumns * sizeof(int32_t);  // each of x and y
  HeightDivideTable = static_cast<int16_t*>(platform::Allocate(heightBytes));
  DeltaZTable = static_cast<uint8_t*>(platform::Allocate(steps));
  ColumnStepX = static_cast<int32_t*>(platform::Allocate(columnBytes));
  ColumnStepY = static_cast<int32_t*>(platform::Allocate(columnBytes));
  if (!HeightDivideTable || !DeltaZTable || !ColumnStepX || !ColumnStepY) {
    platform::Print("_3D_CALC: not enough memory for tables\n");
    platform::AbnormalTermination();
  }
  platform::Print("_3D_CALC: %d bytes allocated for tables\n",
                  static_cast<int>(heightBytes + steps + 2 * columnBytes));

  platform::Print("_3D_CALC: Trigonometry ...\n");
  FillDirections();

  platform::Print("_3D_CALC: Delta Z-Table ...\n");
  FillDeltaZ();

  platform::Print("_3D_CALC: Height-divide Table ...\n");
  FillHeightDivide();

  platform::Print("_3D_CALC: Shading ...\n");
  FarDistance = 0;
  for (int32_t j = 0; j < DepthRows; ++j) FarDistance += DeltaZTable[j];
  ShadeStep = 8192 / ShadeRows;
  // Reduced only now, because the allocations, FillHeightDivide and FarDistance need the full
  // count.
  DepthRows = DepthRows - 8;
  ++ProjectionBuilds;
}
