// lowvox.h -- the column rasteriser: marches one screen column's ray through the depth
// rows, painting ceiling and floor spans shaded by distance, and the span filler.
#pragma once

#include <cstdint>

// Where the rasteriser writes: the draw page inside the selected plane, indexed by page
// offset (row * 80 + column byte, 0..31999). When null, each byte goes through
// platform::StoreByte to ColumnPageAddress + offset instead. RenderView sets both
// after selecting each plane and clears ColumnTarget when the view is done; tests may
// aim them at a plain buffer.
extern uint8_t* ColumnTarget;
extern uint32_t ColumnPageAddress;

// Draws every row of screen column c (0..319) from ViewPose, using the column steps at
// ColumnStepX/ColumnStepY[base ...], base = c * DepthRows. Expects the plane c & 3 to
// be the target.
void DrawColumn(int32_t c, int32_t base);

// Takes what DrawColumns draws a view from: the maps and shading of the scene last
// loaded (re-taken when SceneLoads changes) and the projection for ViewPose's altitude.
// Call it once per view, before its DrawColumns.
void BeginView();

// Draws columns c, c + 4, ..., c + 4 (count - 1) (count 1..16, one plane) from what
// BeginView took, each from its column steps at (its column) x DepthRows, the same bytes
// as DrawColumn. Polls the platform once per column, spread over the work. Groups of
// 16 are fastest.
void DrawColumns(int32_t c, int32_t count);

// Writes `colour` at page offset `first` and every 80 bytes after it up to and
// including `last` (first <= last; both already include the column byte).
void FillSpan(int32_t first, int32_t last, uint8_t colour);
