// lowvox.cpp -- the column rasteriser and the span filler.
//
// The rasteriser gives exactly the bytes of the plain march (each depth row: advance
// the ray, project ceiling and floor through the HeightDivideTable row, extend the
// ceiling span down from `top` and the floor span up from `bottom`, shade by depth;
// colour 0 between them at the end), but gets there faster:
//
//  - Rows, not offsets. Every HeightDivideTable entry is a whole number of screen rows
//    (v x 80), so the march works in rows 0..399 throughout.
//  - Edge tables per altitude. For the current eye altitude each depth row gets two
//    256-entry tables that map a map height straight to the screen row of the
//    ceiling's lower edge and of the floor's upper edge, the height index already
//    clamped into 0..1023 (so the march itself never clamps), and the row's shading.
//    A ceiling edge that can never show (at or above row 0, at or below row 400) is
//    stored as row 0, which the "below top" test rejects; floor edges are held in
//    -1..399. The tables are rebuilt only when the altitude or the projection changes.
//  - Running extremes. While the column is open, top is the running maximum of the
//    ceiling edges and bottom the running minimum of the floor edges: each bounds the
//    other only once they meet. So the loop carries one maximum and one minimum and
//    makes no data-dependent branch; the rare block of depth rows in which they meet
//    is replayed step by step afterwards.
//  - The last write wins, so spans need not be written as the march finds them. The
//    ceiling spans go into the column's pixel buffer, the floor spans into a second
//    buffer, each as one unconditional 16-byte store of its colour per depth row. A
//    store past a span's end, or one made for a surface that does not show, only
//    touches rows that are not final yet in that buffer, and every such row is
//    written again before it counts; so is a span's far end, which lets one store
//    cover an edge move of 16 rows. Only the rare longer move takes more stores.
//  - Shades as chunks. A cell's colour indexes the depth row's row of a table holding
//    every shade already repeated over a 16-byte chunk: the shade and the bytes of its
//    span store in one look-up.
//  - Rays as offsets. A column's ray offset from the eye after depth row j (the running
//    sum of its steps) is the running sum of the distance steps times the column's unit
//    vector, so a block's cell indices come at once, in vector registers where there
//    are any (with the 16-bit products SSE2 multiplies four at a time when both factors
//    fit), and a closing walk goes straight to any depth row, from the distance sums
//    and the column's direction alone.
//  - From the first row that shows. Near the eye the floor and ceiling mostly lie off
//    the screen, and a step that changes no edge leaves nothing that counts; so a
//    tile's march begins at the first depth row that changes one of its columns.
//  - One closing row. When the floor meets the ceiling (top = bottom), the one row left
//    open takes the colour of the last span the march makes after that, whichever
//    surface it is; found by walking back from the far end, where it usually is.
//  - Composing. The finished column is the pixel buffer above `top`, colour 0 (or the
//    closing row's colour) from `top` to `bottom`, and the floor buffer below.
//  - Planes by tiles. DrawColumns marches 16 columns of one plane side by side, a block
//    of depth rows at a time (so the map cells and edge rows one column reads are still
//    cached for its neighbours; a whole block is unrolled), and transposes them into
//    the page in 16 x 16 blocks: whole 16-byte rows instead of 6400 single bytes 80 apart.
//  - The map wraps by taking the cell from bits 10..17 of the ray after unsigned
//    (modulo 2^32) sums: exactly the look-ups of any 32-bit position.
//
// Marches deeper than the edge tables hold take the plain march instead; so does
// DrawColumn, whose steps may be any.
#include "render/lowvox.h"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/world.h"
#include "platform/platform.h"
#include "render/projection.h"

uint8_t* ColumnTarget = nullptr;
uint32_t ColumnPageAddress = 0;

namespace {

constexpr uint32_t kMapWrap = 262143;  // the map repeats every 256 cells of 1024
constexpr int32_t kRowBytes = 80;
constexpr int32_t kRows = 400;
constexpr int32_t kCentreRow = 200;
constexpr int32_t kChunk = 16;                    // bytes of one span store
constexpr int32_t kColumnBytes = kRows + kChunk;  // a column and the overshoot of its last store
constexpr int32_t kMaxDepthRows = 256;            // deeper marches take the plain path
constexpr int32_t kTileColumns = 16;
constexpr int32_t kDepthBlock = 11;               // depth rows marched per column in turn

inline void StoreSplat(uint8_t* at, const uint8_t* splat) { std::memcpy(at, splat, kChunk); }

int32_t Clamp(int32_t v, int32_t low, int32_t high) { return v < low ? low : v > high ? high : v; }

// Heights are 0..255, so beyond +-1024 every height index is clamped the same way.
int32_t SaturatedAltitude(int32_t z) { return Clamp(z, -1024, 1024); }

// Each ShadeTable colour repeated over one chunk: [shade row][colour], the shade and the
// bytes of its span store in one look-up. Re-taken when SceneLoads changes.
struct ShadedSplats {
  alignas(64) uint8_t chunk[kShadeBytes / 256][256][kChunk];
};
ShadedSplats shadedSplats;

// --- Edge tables ----------------------------------------------------------------------

struct alignas(16) EdgeRow {  // whole rows of vector stores
  int16_t ceiling[256];  // by ceiling height: row of the ceiling's lower edge, 0 if it never shows
  int16_t floor[256];    // by floor height: row of the floor's upper edge, held in -1..399
  const uint8_t* splat;  // this depth row's shade row in shadedSplats: colour c's chunk at c x kChunk
};
struct EdgeTables {
  uint32_t builds = ~0u;  // ProjectionBuilds they were made from
  int32_t altitude = 0;   // the eye altitude, saturated
  int32_t rows = 0;
  alignas(64) EdgeRow row[kMaxDepthRows];
};
EdgeTables edges;

inline int16_t CeilingRow(int32_t e) { return static_cast<int16_t>(e <= 0 || e >= kRows ? 0 : e); }
inline int16_t FloorRow(int32_t e) { return static_cast<int16_t>(Clamp(e, -1, kRows - 1)); }

// Screen rows of a HeightDivideTable entry. Entries are whole rows (v x 80), so the
// division is exact: by 16 with a shift, by 5 as a multiplication by its inverse
// modulo 2^16.
inline int32_t Rows(int16_t entry) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint16_t>(entry >> 4) * 52429u));
}

// One depth row's edges from the table row's slices for ceiling heights 0..255 (c) and
// floor heights 0..255 (f).
void EdgeSlices(const int16_t* c, const int16_t* f, EdgeRow& row) {
#if defined(__SSE2__)
  const __m128i centre = _mm_set1_epi16(kCentreRow), inverseOf5 = _mm_set1_epi16(static_cast<int16_t>(52429));
  const __m128i zero = _mm_setzero_si128(), rows = _mm_set1_epi16(kRows);
  const __m128i above = _mm_set1_epi16(-1), last = _mm_set1_epi16(kRows - 1);
  auto rowsOf = [&](const int16_t* at) {
    const __m128i entry = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return _mm_mullo_epi16(_mm_srai_epi16(entry, 4), inverseOf5);
  };
  for (int h = 0; h < 256; h += 8) {
    const __m128i ceiling = _mm_sub_epi16(centre, rowsOf(c + h));
    const __m128i shows = _mm_and_si128(_mm_cmpgt_epi16(ceiling, zero), _mm_cmpgt_epi16(rows, ceiling));
    _mm_store_si128(reinterpret_cast<__m128i*>(row.ceiling + h), _mm_and_si128(ceiling, shows));
    const __m128i floor = _mm_add_epi16(centre, rowsOf(f + h));
    _mm_store_si128(reinterpret_cast<__m128i*>(row.floor + h), _mm_min_epi16(_mm_max_epi16(floor, above), last));
  }
#else
  for (int h = 0; h < 256; ++h) {
    row.ceiling[h] = CeilingRow(kCentreRow - Rows(c[h]));
    row.floor[h] = FloorRow(kCentreRow + Rows(f[h]));
  }
#endif
}

void BuildEdgeTables(int32_t z) {
  edges.builds = ProjectionBuilds;
  edges.altitude = z;
  edges.rows = DepthRows;
  const int32_t rampStart = DepthRows - ShadeRows;
  int32_t shade = 0;
  for (int32_t j = 0; j < DepthRows; ++j) {
    const int16_t* hdt = HeightDivideTable + j * kHeightIndices;
    EdgeRow& row = edges.row[j];
    if (z >= 0 && z <= 512) {  // every index inside the table row: contiguous slices
      EdgeSlices(hdt + z, hdt + 512 - z, row);
    } else {
      for (int h = 0; h < 256; ++h) {
        row.ceiling[h] = CeilingRow(kCentreRow - Rows(hdt[Clamp(h + z, 0, kHeightIndices - 1)]));
        row.floor[h] = FloorRow(kCentreRow + Rows(hdt[Clamp(h - z + 512, 0, kHeightIndices - 1)]));
      }
    }
    row.splat = shadedSplats.chunk[shade / 256][0];
    if (j >= rampStart) shade += ShadeStep;
  }
}

void PrepareCells();
void PrepareDistances();

// What the march reads besides the column steps, made current.
void PrepareEdgeTables() {
  PrepareCells();
  PrepareDistances();
  const int32_t z = SaturatedAltitude(ViewPose.z);
  if (edges.builds != ProjectionBuilds || edges.altitude != z || edges.rows != DepthRows) BuildEdgeTables(z);
}

inline uint32_t CellOf(uint32_t x, uint32_t y) { return ((y >> 2) & 0xFF00) | ((x >> 10) & 0xFF); }

// One cell's four map bytes, side by side: one cache line holds them all.
struct Cell {
  uint8_t ceilingHeight, floorHeight, ceilingColour, floorColour;
};
struct PackedMaps {
  uint32_t loads = ~0u;  // SceneLoads they were packed from
  alignas(64) Cell cell[kMapBytes];
};
PackedMaps packed;

void PrepareCells() {
  if (packed.loads == SceneLoads) return;
  packed.loads = SceneLoads;
  for (int i = 0; i < kMapBytes; ++i)
    packed.cell[i] = {CeilingHeights[i], FloorHeights[i], CeilingColours[i], FloorColours[i]};
  for (int i = 0; i < kShadeBytes; ++i) std::memset(shadedSplats.chunk[i / 256][i % 256], ShadeTable[i], kChunk);
}

inline Cell CellAt(uintptr_t cell) { return packed.cell[cell]; }

// --- Ray offsets ------------------------------------------------------------------------

// DeltaZTable[0] + ... + DeltaZTable[j], for the tables of ProjectionBuilds.
struct DistanceSums {
  uint32_t builds = ~0u;
  int32_t rows = 0;
  bool narrow = false;  // every sum below 2^15
  uint32_t sum[kMaxDepthRows];
};
DistanceSums distances;

void PrepareDistances() {
  if (distances.builds == ProjectionBuilds && distances.rows == DepthRows) return;
  distances.builds = ProjectionBuilds;
  distances.rows = DepthRows;
  uint32_t sum = 0;
  for (int32_t j = 0; j < DepthRows; ++j) distances.sum[j] = sum += DeltaZTable[j];
  distances.narrow = sum < 0x8000;
}

// Each column's unit vector, as SetColumnDirection took it. The ray's offset from the
// eye after depth row j is the running sum of its steps DeltaZTable[i] x u, which is
// sum[j] x u: multiplication distributes over sums modulo 2^32.
struct Direction {
  uint32_t x, y;
};
Direction directions[kScreenColumns];

// --- One column -----------------------------------------------------------------------

// A column's pixels (the ceiling spans, then the finished column) and its floor spans.
struct ColumnBuffers {
  alignas(16) uint8_t pixels[kColumnBytes];
  uint8_t floorBelowZero[kChunk];  // a floor store ending at row -1 starts here
  uint8_t floor[kColumnBytes];
};
// A floor store that ends at row r starts at pixels + kFloorStore + r.
constexpr ptrdiff_t kFloorStore = offsetof(ColumnBuffers, floor) - (kChunk - 1);

struct ColumnMarch {
  Direction u;
  ColumnBuffers* buffers;
  int32_t top, bottom;
  bool closed;
};

void StartColumn(ColumnMarch& m, Direction u, ColumnBuffers* buffers) {
  m.u = u;
  m.buffers = buffers;
  m.top = 0;
  m.bottom = kRows - 1;
  m.closed = false;
}

inline uint32_t RayCell(const ColumnMarch& m, int32_t j) {
  const uint32_t d = distances.sum[j];
  return CellOf(static_cast<uint32_t>(ViewPose.x) + d * m.u.x, static_cast<uint32_t>(ViewPose.y) + d * m.u.y);
}

// The cells of a tile's columns after the depth rows of one block: [row][column].
struct BlockCells {
  alignas(16) uint32_t index[kDepthBlock][kTileColumns];
};

inline bool Narrow(uint32_t v) { return static_cast<int32_t>(v) >= -0x8000 && static_cast<int32_t>(v) < 0x8000; }

// The directions of a tile's columns, and whether every offset d x u of their marches
// is a product of two 16-bit numbers.
struct TileDirections {
  bool narrow;
  alignas(16) int32_t x[kTileColumns], y[kTileColumns];  // as 16-bit factors when narrow
};

void StartTile(const ColumnMarch* marches, int32_t count, TileDirections& t) {
  t.narrow = distances.narrow;
  for (int32_t i = 0; i < kTileColumns; ++i) {
    const Direction u = i < count ? marches[i].u : Direction{0, 0};
    t.narrow = t.narrow && Narrow(u.x) && Narrow(u.y);
    t.x[i] = static_cast<int32_t>(u.x & 0xFFFF);
    t.y[i] = static_cast<int32_t>(u.y & 0xFFFF);
  }
}

// The cells of columns 0..count-1 after depth rows first..first+rows-1. Inlined into
// both its callers: a call would keep the loops from being unrolled for them.
[[gnu::always_inline]] inline void FindBlockCells(const ColumnMarch* marches, const TileDirections& t, int32_t count,
                                                  int32_t first, int32_t rows, BlockCells& cells) {
  const uint32_t x = static_cast<uint32_t>(ViewPose.x), y = static_cast<uint32_t>(ViewPose.y);
#if defined(__SSE2__)
  // SSE2 has no 32-bit multiply of four lanes, but it multiplies 16-bit halves into
  // 32-bit sums: with each sum's high half zero that is d x u itself. Four columns a
  // vector, one depth row's distance for all of them.
  if (t.narrow) {
    const __m128i vx = _mm_set1_epi32(static_cast<int32_t>(x)), vy = _mm_set1_epi32(static_cast<int32_t>(y));
    const __m128i columnBits = _mm_set1_epi32(0xFF), rowBits = _mm_set1_epi32(0xFF00);
    const int32_t groups = (count + 3) / 4;
    for (int32_t r = 0; r < rows; ++r) {
      const __m128i d = _mm_set1_epi32(static_cast<int32_t>(distances.sum[first + r]));
      for (int32_t g = 0; g < groups; ++g) {
        const __m128i ux = _mm_load_si128(reinterpret_cast<const __m128i*>(t.x + 4 * g));
        const __m128i uy = _mm_load_si128(reinterpret_cast<const __m128i*>(t.y + 4 * g));
        const __m128i column = _mm_srli_epi32(_mm_add_epi32(vx, _mm_madd_epi16(d, ux)), 10);
        const __m128i row = _mm_srli_epi32(_mm_add_epi32(vy, _mm_madd_epi16(d, uy)), 2);
        _mm_store_si128(reinterpret_cast<__m128i*>(cells.index[r] + 4 * g),
                        _mm_or_si128(_mm_and_si128(column, columnBits), _mm_and_si128(row, rowBits)));
      }
    }
    return;
  }
#endif
  (void)t;
  for (int32_t r = 0; r < rows; ++r) {
    const uint32_t d = distances.sum[first + r];
    for (int32_t i = 0; i < count; ++i) cells.index[r][i] = CellOf(x + d * marches[i].u.x, y + d * marches[i].u.y);
  }
}

// The first depth row at which a step can change one of columns 0..count-1, all still
// as they started (top 0, bottom 399); DepthRows if none can. A step before it changes
// no edge, and its stores touch only rows written again before they count, so the march
// may begin there: near the eye, the floor and ceiling mostly lie off the screen.
int32_t FirstChangingRow(const ColumnMarch* marches, const TileDirections& t, int32_t count, BlockCells& cells) {
  for (int32_t first = 0; first < DepthRows; first += kDepthBlock) {
    const int32_t rows = DepthRows - first < kDepthBlock ? DepthRows - first : kDepthBlock;
    FindBlockCells(marches, t, count, first, rows, cells);
    for (int32_t r = 0; r < rows; ++r) {
      const EdgeRow& edge = edges.row[first + r];
      for (int32_t i = 0; i < count; ++i) {
        const Cell cell = CellAt(cells.index[r][i]);
        if (edge.ceiling[cell.ceilingHeight] > 0 || edge.floor[cell.floorHeight] < kRows - 1) return first + r;
      }
    }
  }
  return DepthRows;
}

// The colour the closed row ends with: that of the last span the march still makes
// after depth row `closedAt`, every one of them that single row; `colour` if none.
// Found by walking back from the far end, where it usually is.
uint8_t ClosingColour(const ColumnMarch& m, int32_t row, int32_t closedAt, uint8_t colour) {
  for (int32_t j = DepthRows - 1; j > closedAt; --j) {
    const Cell cell = CellAt(RayCell(m, j));
    const EdgeRow& edge = edges.row[j];
    if (edge.floor[cell.floorHeight] < row) return edge.splat[cell.floorColour * kChunk];
    if (edge.ceiling[cell.ceilingHeight] > row) return edge.splat[cell.ceilingColour * kChunk];
  }
  return colour;
}

// The block first..end-1 closed the column (m still holds the state before it): replay
// it step by step, ceiling then floor, each held at the other, to find the depth row
// and screen row where they met and the closing row's colour.
// `index` is the column's first cell in BlockCells.
[[gnu::noinline]] void CloseColumn(ColumnMarch& m, int32_t first, int32_t end, const uint32_t* index) {
  int32_t top = m.top, bottom = m.bottom;
  for (int32_t j = first; j < end; ++j, index += kTileColumns) {
    const Cell cell = CellAt(*index);
    const EdgeRow& edge = edges.row[j];
    uint8_t last = 0;
    const int32_t ceilingEdge = edge.ceiling[cell.ceilingHeight];
    if (ceilingEdge > top) {
      top = ceilingEdge < bottom ? ceilingEdge : bottom;
      last = edge.splat[cell.ceilingColour * kChunk];
    }
    const int32_t floorEdge = edge.floor[cell.floorHeight];
    if (floorEdge < bottom) {
      bottom = floorEdge > top ? floorEdge : top;
      last = edge.splat[cell.floorColour * kChunk];
    }
    if (top == bottom) {
      m.buffers->pixels[top] = ClosingColour(m, top, j, last);
      m.top = m.bottom = top;
      m.closed = true;
      return;
    }
  }
}

// Depth rows first..first+count-1 of an open column, at most kDepthBlock of them.
// Inlined with the block's own count, so whole blocks are unrolled.
// `index` is the column's first cell in BlockCells.
[[gnu::always_inline]] inline void MarchBlock(ColumnMarch& m, int32_t first, int32_t count, const uint32_t* index) {
  uint8_t* const pixels = m.buffers->pixels;
  intptr_t top = m.top, bottom = m.bottom;
  const EdgeRow* edge = edges.row + first;
  intptr_t shortGap = bottom - top - kChunk;  // a gap below this moved the edges further
#pragma GCC unroll 16
  for (int32_t i = 0; i < count; ++i, ++edge) {
    const Cell cell = CellAt(index[i * kTileColumns]);
    const intptr_t ceilingEdge = edge->ceiling[cell.ceilingHeight];
    const intptr_t floorEdge = edge->floor[cell.floorHeight];
    const uint8_t* const ceilingSplat = edge->splat + size_t{cell.ceilingColour} * kChunk;
    const uint8_t* const floorSplat = edge->splat + size_t{cell.floorColour} * kChunk;
    StoreSplat(pixels + top, ceilingSplat);
    StoreSplat(pixels + kFloorStore + bottom, floorSplat);
    const intptr_t newTop = ceilingEdge > top ? ceilingEdge : top;
    const intptr_t newBottom = floorEdge < bottom ? floorEdge : bottom;
    // A span's far end is painted again later (by the next span, the gap or the closing
    // row), so one store covers a span that moves its edge by up to 16 rows. Rarely the
    // two together move further.
    const intptr_t newGap = newBottom - newTop;
    if (newGap < shortGap) {
      for (intptr_t r = top + kChunk; r < newTop; r += kChunk) StoreSplat(pixels + r, ceilingSplat);
      for (intptr_t r = bottom - kChunk; r > newBottom; r -= kChunk) StoreSplat(pixels + kFloorStore + r, floorSplat);
    }
    top = newTop;
    bottom = newBottom;
    shortGap = newGap - kChunk;
  }
  if (top >= bottom) {
    CloseColumn(m, first, first + count, index);
    return;
  }
  m.top = static_cast<int32_t>(top);
  m.bottom = static_cast<int32_t>(bottom);
}

void MarchRows(ColumnMarch& m, int32_t first, int32_t end, const uint32_t* index) {
  if (end - first == kDepthBlock) {
    MarchBlock(m, first, kDepthBlock, index);
  } else {
    MarchBlock(m, first, end - first, index);
  }
}

// The finished column in pixels[0..399]: colour 0 between ceiling and floor (a closed
// column has its one open row already), then the floor.
void FinishColumn(const ColumnMarch& m) {
  uint8_t* pixels = m.buffers->pixels;
  if (!m.closed) {
    for (int32_t r = m.top; r <= m.bottom; r += kChunk) std::memset(pixels + r, 0, kChunk);
  }
  const uint8_t* floor = m.buffers->floor;
  for (int32_t r = m.bottom + 1; r < kRows; r += kChunk) std::memcpy(pixels + r, floor + r, kChunk);
}

// The plain march, for depth counts beyond the edge tables.
void MarchColumnPlain(int32_t base, uint8_t* pixels) {
  const int32_t* stepX = ColumnStepX + base;
  const int32_t* stepY = ColumnStepY + base;
  const int32_t z = SaturatedAltitude(ViewPose.z);
  uint32_t rayX = static_cast<uint32_t>(ViewPose.x);
  uint32_t rayY = static_cast<uint32_t>(ViewPose.y);
  int32_t top = 0, bottom = 31920, shade = 0;
  auto fill = [pixels](int32_t first, int32_t last, uint8_t colour) {
    for (int32_t o = first; o <= last; o += kRowBytes) pixels[o / kRowBytes] = colour;
  };
  for (int32_t j = 0; j < DepthRows; ++j) {
    rayX = (rayX + static_cast<uint32_t>(stepX[j])) & kMapWrap;
    rayY = (rayY + static_cast<uint32_t>(stepY[j])) & kMapWrap;
    const uint32_t cell = ((rayY >> 10) << 8) | (rayX >> 10);
    const int16_t* hdt = HeightDivideTable + j * kHeightIndices;
    int32_t e = 16000 - hdt[Clamp(CeilingHeights[cell] + z, 0, kHeightIndices - 1)];
    if (e > top && e < 32000) {
      if (e > bottom) e = bottom;
      fill(top, e, ShadeTable[(shade / 256) * 256 + CeilingColours[cell]]);
      top = e;
    }
    e = 16000 + hdt[Clamp(FloorHeights[cell] - z + 512, 0, kHeightIndices - 1)];
    if (e < bottom) {
      if (e < top) e = top;
      fill(e, bottom, ShadeTable[(shade / 256) * 256 + FloorColours[cell]]);
      bottom = e;
    }
    if (DepthRows - j <= ShadeRows) shade += ShadeStep;
  }
  if (bottom > top) fill(top, bottom, 0);
}

// --- Into the page ----------------------------------------------------------------------

// One finished column into the page, at column byte `column`.
void WriteColumn(const uint8_t* pixels, int32_t column) {
  if (ColumnTarget) {
    uint8_t* at = ColumnTarget + column;
    for (int32_t r = 0; r < kRows; ++r) at[r * kRowBytes] = pixels[r];
  } else {
    for (int32_t r = 0; r < kRows; ++r)
      platform::StoreByte(ColumnPageAddress + static_cast<uint32_t>(r * kRowBytes + column), pixels[r]);
  }
}

// 16 finished columns, buffers[i] at column byte column + i, into the page.
void WriteTile(const ColumnBuffers* buffers, int32_t column) {
#if defined(__SSE2__)
  // Row i of a 16 x 16 block ends up at kRowOf[i] after the four interleaving rounds:
  // its index with the four bits reversed.
  static constexpr int kRowOf[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  uint8_t* page = ColumnTarget + column;
  for (int32_t r = 0; r < kRows; r += 16) {
    __m128i a[16], b[16];
    for (int i = 0; i < 16; ++i) a[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(buffers[i].pixels + r));
    // Bytes, then 16-, 32- and 64-bit groups: 16 columns of 16 rows become 16 rows.
    for (int i = 0; i < 8; ++i) {
      b[i] = _mm_unpacklo_epi8(a[2 * i], a[2 * i + 1]);
      b[i + 8] = _mm_unpackhi_epi8(a[2 * i], a[2 * i + 1]);
    }
    for (int i = 0; i < 8; ++i) {
      a[i] = _mm_unpacklo_epi16(b[2 * i], b[2 * i + 1]);
      a[i + 8] = _mm_unpackhi_epi16(b[2 * i], b[2 * i + 1]);
    }
    for (int i = 0; i < 8; ++i) {
      b[i] = _mm_unpacklo_epi32(a[2 * i], a[2 * i + 1]);
      b[i + 8] = _mm_unpackhi_epi32(a[2 * i], a[2 * i + 1]);
    }
    for (int i = 0; i < 8; ++i) {
      a[i] = _mm_unpacklo_epi64(b[2 * i], b[2 * i + 1]);
      a[i + 8] = _mm_unpackhi_epi64(b[2 * i], b[2 * i + 1]);
    }
    for (int i = 0; i < 16; ++i) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(page + (r + kRowOf[i]) * kRowBytes), a[i]);
    }
  }
#else
  for (int i = 0; i < kTileColumns; ++i) WriteColumn(buffers[i].pixels, column + i);
#endif
}

}  // namespace

void DrawColumn(int32_t c, int32_t base) {
  ColumnBuffers buffers;
  MarchColumnPlain(base, buffers.pixels);  // any steps: not only multiples of one direction
  WriteColumn(buffers.pixels, static_cast<int32_t>(static_cast<uint32_t>(c) / 4));
}

void DrawColumns(int32_t c, int32_t count) {
  static ColumnBuffers buffers[kTileColumns];
  static ColumnMarch marches[kTileColumns];
  const int32_t column = static_cast<int32_t>(static_cast<uint32_t>(c) / 4);
  if (DepthRows > kMaxDepthRows) {
    for (int32_t i = 0; i < count; ++i) {
      MarchColumnPlain((c + 4 * i) * DepthRows, buffers[i].pixels);
      platform::Poll();
    }
  } else {
    PrepareEdgeTables();
    for (int32_t i = 0; i < count; ++i) StartColumn(marches[i], directions[c + 4 * i], &buffers[i]);
    TileDirections tile;
    StartTile(marches, count, tile);
    BlockCells cells;
    // The columns march side by side, a block of depth rows at a time, from the first row
    // that changes one of them; each column polls once, the polls spread over the blocks.
    const int32_t rows = DepthRows;
    const int32_t start = FirstChangingRow(marches, tile, count, cells);
    const int32_t blocks = (rows - start + kDepthBlock - 1) / kDepthBlock;
    if (blocks == 0) {
      for (int32_t i = 0; i < count; ++i) platform::Poll();
    }
    int32_t pollAt[kTileColumns];  // the block after which column i polls
    for (int32_t i = 0; i < count; ++i) pollAt[i] = i * blocks / count;
    for (int32_t block = 0; block < blocks; ++block) {
      const int32_t first = start + block * kDepthBlock;
      const int32_t end = first + kDepthBlock < rows ? first + kDepthBlock : rows;
      FindBlockCells(marches, tile, count, first, end - first, cells);
      for (int32_t i = 0; i < count; ++i) {
        if (!marches[i].closed) MarchRows(marches[i], first, end, &cells.index[0][i]);
        if (pollAt[i] == block) platform::Poll();
      }
    }
    for (int32_t i = 0; i < count; ++i) FinishColumn(marches[i]);
  }
  if (count == kTileColumns && ColumnTarget) {
    WriteTile(buffers, column);
  } else {
    for (int32_t i = 0; i < count; ++i) WriteColumn(buffers[i].pixels, column + i);
  }
}

void SetColumnDirection(int32_t c, int32_t ux, int32_t uy) {
  directions[c] = {static_cast<uint32_t>(ux), static_cast<uint32_t>(uy)};
}

void BeginView() {
  if (DepthRows > kMaxDepthRows) return;
  PrepareEdgeTables();
}

void FillSpan(int32_t first, int32_t last, uint8_t colour) {
  if (ColumnTarget) {
    for (int32_t o = first; o <= last; o += kRowBytes) ColumnTarget[o] = colour;
  } else {
    for (int32_t o = first; o <= last; o += kRowBytes)
      platform::StoreByte(ColumnPageAddress + static_cast<uint32_t>(o), colour);
  }
}
