// import_fuzz.cpp -- the scene tool's PNG import on any bytes: the input is cut into a
// floor height map and a floor colour map (and, with the first byte odd, a ceiling
// pair), and the scene built from them must be whole.
//
// Input: one flags byte, then per map a 16-bit big-endian length and that many bytes.
#include <cstdint>
#include <string>

#include "fuzz/harness.h"
#include "tools/mkscene/import.h"

namespace {

constexpr uint64_t kMaxFuzzPixels = 1 << 16;  // keeps one input to milliseconds

uint32_t Be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return -1;
  const bool ceiling = data[0] & 1;
  const char* names[4] = {"fh.png", "fc.png", "ch.png", "cc.png"};
  std::string paths[4];
  size_t at = 1;
  for (int i = 0; i < (ceiling ? 4 : 2); ++i) {
    size_t length = 0;
    if (at + 2 <= size) length = size_t{data[at]} << 8 | data[at + 1];
    at = std::min(at + 2, size);
    length = std::min(length, size - at);
    if (length >= 24 && uint64_t{Be32(data + at + 16)} * Be32(data + at + 20) > kMaxFuzzPixels) return -1;
    paths[i] = fuzz::WriteScratch(names[i], data + at, length);
    at += length;
  }
  mkscene::Scene scene;
  std::string error;
  if (!mkscene::ImportScene({paths[0], paths[1], paths[2], paths[3]}, scene, error)) {
    fuzz::Expect(!error.empty(), "a refused import without a reason");
    return 0;
  }
  fuzz::Expect(scene.floorColours.size() == mkscene::kMapCells && scene.floorHeights.size() == mkscene::kMapCells &&
                   scene.ceilingColours.size() == mkscene::kMapCells &&
                   scene.ceilingHeights.size() == mkscene::kMapCells,
               "a map of the wrong size");
  for (int i = 0; i < mkscene::kMapCells; ++i) {
    fuzz::Expect(scene.floorColours[i] != 0 && scene.ceilingColours[i] != 0, "a map cell in colour 0");
  }
  return 0;
}
