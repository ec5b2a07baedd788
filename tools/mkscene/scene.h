// scene.h -- the six scene tables as the tool builds them, and their files on disk.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace mkscene {

inline constexpr int kMapSide = 256;
inline constexpr int kMapCells = kMapSide * kMapSide;
inline constexpr int kShadeRows = 32;
inline constexpr int kColours = 256;

// Index of cell (column x, row y) on the repeating map; any integers are wrapped.
inline int Cell(int x, int y) { return (y & (kMapSide - 1)) * kMapSide + (x & (kMapSide - 1)); }

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// One scene: palette, shade table and the four maps, byte for byte as the files hold
// them. Altitudes: floor = floorHeights value, ceiling = 512 - ceilingHeights value.
struct Scene {
  std::array<Rgb, kColours> palette{};
  std::array<uint8_t, kShadeRows * kColours> shade{};  // [row * 256 + colour]
  std::vector<uint8_t> floorColours = std::vector<uint8_t>(kMapCells);
  std::vector<uint8_t> floorHeights = std::vector<uint8_t>(kMapCells);
  std::vector<uint8_t> ceilingColours = std::vector<uint8_t>(kMapCells);
  std::vector<uint8_t> ceilingHeights = std::vector<uint8_t>(kMapCells);

  int floorAltitude(int x, int y) const { return floorHeights[Cell(x, y)]; }
  int ceilingAltitude(int x, int y) const { return 512 - ceilingHeights[Cell(x, y)]; }
};

// The six file names, in the order the program loads them.
inline constexpr const char* kSceneFiles[6] = {"scene1.rgb", "scene1.shd", "scene1.ft",
                                               "scene1.f3d", "scene1.ct",  "scene1.c3d"};

// The bytes of file i (0..5 as in kSceneFiles).
std::vector<uint8_t> SceneFileBytes(const Scene& scene, int i);

// Writes the six files into `dir` (created if missing), all or none of them; false
// with a message naming the file on failure.
bool WriteScene(const Scene& scene, const std::string& dir, std::string& error);

// Reads the six files from `dir`; each must have exactly its table's size.
bool ReadScene(const std::string& dir, Scene& scene, std::string& error);

}  // namespace mkscene
