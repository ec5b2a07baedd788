// scene_fuzz.cpp -- the program's scene loader on six files cut from the input, then
// the view rendered at a pose from the input through the adapter and compared byte for
// byte with the plain reference renderer.
//
// Input: x, y, z, heading (4 bytes each, little-endian; the heading taken modulo
// 6433), then one length byte per file and the files' bytes in order. A length byte
// with its top bit set means "the segment repeated to the file's full size", else the
// file is that segment alone (a short file leaves the rest of its table zero).
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/world.h"
#include "display/vga.h"
#include "fuzz/harness.h"
#include "render/projection.h"
#include "render/render.h"
#include "tests/render/reference.h"

namespace {

constexpr const char* kFiles[6] = {"scene1.rgb", "scene1.shd", "scene1.ft", "scene1.f3d", "scene1.ct", "scene1.c3d"};
constexpr size_t kSizes[6] = {kPaletteBytes, kShadeBytes, kMapBytes, kMapBytes, kMapBytes, kMapBytes};
uint8_t* const kTables[6] = {ScenePalette, ShadeTable, FloorColours, FloorHeights, CeilingColours, CeilingHeights};

int32_t Le32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16 + 6) return -1;
  static bool ready = false;
  if (!ready) {  // the projection tables, once, as start-up builds them
    fuzz::TheMachine();
    BuildProjectionTables(200, 200, 140, 70);
    SetGraphicsMode();
    ready = true;
  }
  const ViewPoseRecord pose{Le32(data), Le32(data + 4), Le32(data + 8),
                            static_cast<int32_t>(static_cast<uint32_t>(Le32(data + 12)) % 6433)};
  const uint8_t* lengths = data + 16;
  const uint8_t* at = data + 22;
  const uint8_t* end = data + size;
  for (int i = 0; i < 6; ++i) {
    size_t want = lengths[i] & 0x7F;
    size_t take = std::min<size_t>(want * (i < 2 ? 8 : 64), static_cast<size_t>(end - at));
    std::vector<uint8_t> file(at, at + take);
    at += take;
    if ((lengths[i] & 0x80) && !file.empty()) {
      for (size_t k = file.size(); k < kSizes[i]; ++k) file.push_back(file[k % take]);
    }
    fuzz::WriteScratch(kFiles[i], file.data(), file.size());
    std::memset(kTables[i], 0, kSizes[i]);  // what a short file leaves out, as at start-up
  }
  fuzz::Expect(LoadScene(), "the scene files were written but not loaded");

  const int32_t offset = pose.heading % 2 ? kPageBytes : 0;
  PlayerState.drawOffset = offset;
  PlayerState.drawPage = static_cast<int32_t>(kWindowStart) + offset;
  for (int p = 0; p < 4; ++p) std::memset(fuzz::TheMachine().vga().plane(p), 0xEE, reference::kPlaneBytes);
  ViewPose = pose;
  RenderView();
  reference::Planes want = reference::MakePlanes(0xEE);
  reference::RenderView(want, pose, offset);
  for (int p = 0; p < 4; ++p) {
    fuzz::Expect(std::memcmp(want[p].data(), fuzz::TheMachine().vga().plane(p), reference::kPlaneBytes) == 0,
                 "the renderer and the reference disagree");
  }
  return 0;
}
