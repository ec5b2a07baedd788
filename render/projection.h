// projection.h -- the renderer's precomputed tables: headings to directions, the ray
// march's distance steps, perspective division by depth and height, the per-column
// ray steps, and the scalars that size them.
//
// Headings are 0..6432 (6433 to a turn), heading h being the angle h/1024 - pi with
// pi rounded to single precision. Screen offsets are bytes of a plane: 80 per row.
#pragma once

#include <cstdint>

inline constexpr int kHeadingCount = 6433;
inline constexpr int kHeightIndices = 1024;  // entries of one HeightDivideTable row
inline constexpr int kScreenColumns = 320;

// 1024 x cos and 1024 x sin of each heading's angle, truncated toward zero (|v| <= 1023).
// Zero until BuildProjectionTables.
extern int32_t CosTable[kHeadingCount];
extern int32_t SinTable[kHeadingCount];

// Allocated by BuildProjectionTables; null before it.
// Distance step of the ray at depth row j, in steps of a column's unit vector
// (DeltaZCount entries; the last is unused).
extern uint8_t* DeltaZTable;
// [j * 1024 + m]: screen offset (80 per row, clamped to +-399 rows) of a height
// difference of 512 - m units seen at depth row j.
extern int16_t* HeightDivideTable;
// [c * DepthRows + j]: x and y step of column c's ray at depth row j, 1/1024 cell.
// Sized for the unreduced depth count; filled by RenderView for the current heading.
extern int32_t* ColumnStepX;
extern int32_t* ColumnStepY;

extern int32_t DepthScale;   // numerator of the distance-step formula
extern int32_t DeltaZCount;  // entries of DeltaZTable
extern int32_t DepthRows;    // depth rows the renderer marches (the built count less 8)
extern int32_t ShadeRows;    // farthest depth rows over which the shading ramps
extern int32_t ShadeStep;    // shade offset added per depth row of the ramp (256 per ShadeTable row)
extern int32_t FarDistance;  // ray length to the far edge of the view, in unit steps

// How many times the tables have been built; what is cached from them is keyed on it.
extern uint32_t ProjectionBuilds;

// Builds every table above from its arguments (start-up passes 200, 200, 140, 70),
// printing five progress lines. Callers keep 8 < depthRows <= deltaZCount and
// shadeRows > 0. A second call frees and rebuilds everything and makes
// the renderer refill its column steps. The program cannot run without the tables:
// when memory for them is short it ends through abnormal termination.
void BuildProjectionTables(int32_t depthScale, int32_t deltaZCount, int32_t depthRows, int32_t shadeRows);
