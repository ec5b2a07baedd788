// scene_fixture.h -- a deterministic synthetic cave for the renderer's tests and
// benchmark: rolling floor and ceiling hills that wrap seamlessly every 256 cells,
// with walls where they meet, colour maps that vary per cell, and a shade table
// that never yields colour 0.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string>

#include "core/world.h"

namespace fixture {

// Integer frequencies keep every term periodic over the 256-cell map.
inline double Wave(int x, int y, int fx, int fy, double phase) {
  return std::sin(2.0 * std::numbers::pi * (fx * x + fy * y) / 256.0 + phase);
}

inline uint8_t ToByte(double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Shade row r of colour c: 1..200, never 0 nor kUnwritten, and different rows give
// different indices for the same colour, so a wrong shade row shows in the picture.
inline uint8_t Shade(int row, int colour) { return static_cast<uint8_t>(1 + (colour * 7 + row * 37) % 200); }

// A byte the renderer never writes with the fixture's shade table.
inline constexpr uint8_t kUnwritten = 0xEE;

inline void FillShadeTable() {
  ++SceneLoads;  // every scene maker ends here: the maps are new
  for (int r = 0; r < 32; ++r)
    for (int c = 0; c < 256; ++c) ShadeTable[r * 256 + c] = Shade(r, c);
}

// The hills cave: floor altitudes around 90 and ceiling altitudes around 400, each with
// +-100 of relief, so they touch in places.
inline void MakeHillsScene() {
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      const int i = y * 256 + x;
      double floor = 90 + 55 * Wave(x, y, 3, 1, 0.3) + 35 * Wave(x, y, -2, 5, 1.1) + 12 * Wave(x, y, 11, 7, 2.0);
      double ceilingAltitude =
          400 + 60 * Wave(x, y, 1, -4, 0.7) + 30 * Wave(x, y, 6, 3, 2.9) + 10 * Wave(x, y, -9, 13, 0.1);
      FloorHeights[i] = ToByte(floor);
      CeilingHeights[i] = ToByte(512 - ceilingAltitude);
      FloorColours[i] = static_cast<uint8_t>((x * 5 + y * 3) ^ (FloorHeights[i] >> 2));
      CeilingColours[i] = static_cast<uint8_t>((x * 3 + y * 11 + 128) ^ (CeilingHeights[i] >> 3));
    }
  }
  FillShadeTable();
}

// Rough ground: every cell's heights and colours drawn at random, so spans are long,
// jagged and the floor meets the ceiling all over.
inline void MakeRubbleScene(uint32_t seed) {
  uint32_t state = seed * 2654435761u + 1;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<uint8_t>(state >> 8);
  };
  for (int i = 0; i < kMapBytes; ++i) {
    FloorHeights[i] = next();
    CeilingHeights[i] = next();
    FloorColours[i] = next();
    CeilingColours[i] = next();
  }
  FillShadeTable();
}

// The scene the build makes, when it is in the data directory; false otherwise.
inline bool LoadDefaultScene(const std::string& dir) {
  auto read = [&dir](const char* name, uint8_t* table, size_t size) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    in.read(reinterpret_cast<char*>(table), static_cast<std::streamsize>(size));
    return static_cast<size_t>(in.gcount()) == size;
  };
  ++SceneLoads;
  return read("scene1.shd", ShadeTable, sizeof ShadeTable) && read("scene1.ft", FloorColours, sizeof FloorColours) &&
         read("scene1.f3d", FloorHeights, sizeof FloorHeights) &&
         read("scene1.ct", CeilingColours, sizeof CeilingColours) &&
         read("scene1.c3d", CeilingHeights, sizeof CeilingHeights);
}

// Flat floor and ceiling of single colours.
inline void MakeFlatScene(uint8_t floorHeight, uint8_t ceilingHeight, uint8_t floorColour, uint8_t ceilingColour) {
  std::memset(FloorHeights, floorHeight, sizeof FloorHeights);
  std::memset(CeilingHeights, ceilingHeight, sizeof CeilingHeights);
  std::memset(FloorColours, floorColour, sizeof FloorColours);
  std::memset(CeilingColours, ceilingColour, sizeof CeilingColours);
  FillShadeTable();
}

// Moves every map by (dx, dy) cells, wrapping: cell (x, y) goes to (x + dx, y + dy).
inline void RollMaps(int dx, int dy) {
  ++SceneLoads;
  for (uint8_t* map : {FloorHeights, CeilingHeights, FloorColours, CeilingColours}) {
    static uint8_t copy[kMapBytes];
    std::memcpy(copy, map, kMapBytes);
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) map[((y + dy) & 255) * 256 + ((x + dx) & 255)] = copy[y * 256 + x];
  }
}

}  // namespace fixture
