// scene.cpp -- the scene tables to and from their six raw files.
#include "tools/mkscene/scene.h"

#include <filesystem>
#include <system_error>

#include "lib/files/output.h"

namespace mkscene {
namespace {

// Moves a Scene between memory and its six raw files, which hold the table bytes with no header.
// The file number i ties the parts together: it picks the name in kSceneFiles, the size in kSizes
// and the table, with 0 the palette, 1 the shade table and 2 to 5 the maps found by MapOf.
// WriteScene and ReadScene go through the numbers in order and stop at the first failure. An empty
// directory name means the current directory.
std::string PathIn(const std::string& dir, const char* name) {
  return (std::filesystem::path(dir.empty() ? "." : dir) / name).string();
}

// The map held by file i (2..5); works on const and mutable scenes alike.
template <class S>
auto MapOf(S& scene, int i) -> decltype(&scene.floorColours) {
  switch (i) {
    case 2: return &scene.floorColours;
    case 3: return &scene.floorHeights;
    case 4: return &scene.ceilingColours;
    case 5: return &scene.ceilingHeights;
    // Callers dereference the result at once, so they must deal with files 0 and 1 before asking.
    default: return nullptr;
  }
}

}  // namespace

std::vector<uint8_t> SceneFileBytes(const Scene& scene, int i) {
  if (i == 0) {
    std::vector<uint8_t> bytes;
    bytes.reserve(3 * kColours);
    for (const Rgb& c : scene.palette) bytes.insert(bytes.end(), {c.r, c.g, c.b});
    return bytes;
  }
  if (i == 1) return {scene.shade.begin(), scene.shade.end()};
  return *MapOf(scene, i);
}

bool WriteScene(const Scene& scene, const std::string& dir, std::string& error) {
  std::error_code ec;
  if (!dir.empty()) std::filesystem::create_directories(dir, ec);
  if (ec) {
    error = dir + ": cannot create the directory: " + ec.message();
    return false;
  }
  for (int i = 0; i < 6; ++i) {
    std::string path = PathIn(dir, kSceneFiles[i]);
    std::vector<uint8_t> bytes = SceneFileBytes(scene, i);
    if (!files::WriteFile(path, bytes.data(), bytes.size(), error)) return false;
  }
  return true;
}

// Tables are replaced one by one, so after a false return the scene may mix old and new ones.
bool ReadScene(const std::string& dir, Scene& scene, std::string& error) {
  static const size_t kSizes[6] = {3 * kColours, kShadeRows * kColours, kMapCells, kMapCells, kMapCells, kMapCells};
  for (int i = 0; i < 6; ++i) {
    std::string path = PathIn(dir, kSceneFiles[i]);
    std::vector<uint8_t> bytes;
    if (!files::ReadRegularFile(path, bytes, error, kSizes[i])) return false;
    // The exact size lets the palette loop index up to byte 767 and the shade copy fill its fixed
    // array without running past either end.
    if (bytes.size() != kSizes[i]) {
      error = path + ": " + std::to_string(bytes.size()) + " bytes, a scene file of this kind has " +
              std::to_string(kSizes[i]);
      return false;
    }
    if (i == 0) {
      for (int c = 0; c < kColours; ++c) scene.palette[c] = {bytes[3 * c], bytes[3 * c + 1], bytes[3 * c + 2]};
    } else if (i == 1) {
      std::copy(bytes.begin(), bytes.end(), scene.shade.begin());
    } else {
      *MapOf(scene, i) = std::move(bytes);
    }
  }
  return true;
}

}  // namespace mkscene
