// web_render_bench.cpp -- RenderView's time per frame in WebAssembly, built as the page builds it
// (Asyncify included), to set beside grotto_bench's native figures.
//
// Usage: node build/web/bench/grotto_web_render_bench.js [DATA_DIR]
// Prints the median of nine runs of 200 frames for each case, in microseconds per frame.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "core/world.h"
#include "display/vga.h"
#include "machine/pc.h"
#include "platform/system.h"
#include "render/projection.h"
#include "render/render.h"
#include "tests/render/scene_fixture.h"

namespace {

class Silent : public platform::ConsoleSink {
 public:
  void write(const char*, size_t) override {}
};

// The start pose of a flight, as in render_bench.cpp.
constexpr ViewPoseRecord kPose = {131072, 261120, 160, 1608};

double MedianMicrosPerFrame(const std::function<void()>& frame) {
  constexpr int kFrames = 200;
  std::vector<double> runs;
  for (int r = 0; r < 9; ++r) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) frame();
    runs.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
                   kFrames);
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  auto machine = std::make_unique<pc::Machine>(pc::Machine::Config{});
  Silent console;
  platform::Attach({machine.get(), {"."}, &console});
  const char* dir = argc > 1 ? argv[1] : "build/web/data";
  bool defaultScene = fixture::LoadDefaultScene(dir);
  if (!defaultScene) fixture::MakeHillsScene();
  BuildProjectionTables(200, 200, 140, 70);
  SetGraphicsMode();
  PlayerState.drawOffset = kPageBytes;
  PlayerState.drawPage = static_cast<int32_t>(kWindowStart) + kPageBytes;

  ViewPose = kPose;
  RenderView();
  double fixed = MedianMicrosPerFrame([] { RenderView(); });
  ViewPose = kPose;
  double flying = MedianMicrosPerFrame([] {
    ViewPose.y -= 300;
    RenderView();
  });
  ViewPose = kPose;
  double turning = MedianMicrosPerFrame([] {
    ViewPose.heading = ViewPose.heading == 6432 ? 0 : ViewPose.heading + 1;
    RenderView();
  });
  std::printf("RenderView in WebAssembly (%s): fixed heading %.0f us, flying straight %.0f us, turning %.0f us a frame\n",
              defaultScene ? "default scene" : "synthetic cave", fixed, flying, turning);
  platform::Detach();
  return 0;
}
