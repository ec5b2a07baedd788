// render_bench.cpp -- time per frame of RenderView: at a fixed pose, flying straight,
// flying while the altitude changes, and turning one heading step per frame; of the
// plain reference column loop; and of the frame-rate counter drawn over each view.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "core/world.h"
#include "display/fonts.h"
#include "display/text.h"
#include "display/vga.h"
#include "machine/pc.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "render/projection.h"
#include "render/render.h"
#include "tests/render/reference.h"
#include "tests/render/scene_fixture.h"

namespace {

class Silent : public platform::ConsoleSink {
 public:
  void write(const char*, size_t) override {}
};

// One machine for the whole run, in the planar mode with the tables built.
struct Setup {
  std::unique_ptr<pc::Machine> machine;
  Silent console;
  bool defaultScene = false;

  Setup() {
    machine = std::make_unique<pc::Machine>(pc::Machine::Config{});
    platform::Attach({machine.get(), {"."}, &console});
    defaultScene = fixture::LoadDefaultScene(GROTTO_DATA_DIR);
    if (!defaultScene) fixture::MakeHillsScene();
    BuildProjectionTables(200, 200, 140, 70);
    SetGraphicsMode();
    PlayerState.drawOffset = kPageBytes;
    PlayerState.drawPage = static_cast<int32_t>(kWindowStart) + kPageBytes;
  }
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

// The start pose of a flight (cell 128, 255 facing -y), at the attract cameras' altitude.
constexpr ViewPoseRecord kPose = {131072, 261120, 160, 1608};

void Label(benchmark::State& state) {
  state.SetLabel(TheSetup().defaultScene ? "default scene" : "synthetic cave");
}

void BM_RenderFixedHeading(benchmark::State& state) {
  TheSetup();
  ViewPose = kPose;
  RenderView();
  for (auto _ : state) {
    RenderView();
    benchmark::ClobberMemory();
  }
  Label(state);
}

void BM_RenderFlyingStraight(benchmark::State& state) {
  TheSetup();
  ViewPose = kPose;
  RenderView();
  for (auto _ : state) {
    ViewPose.y -= 300;
    RenderView();
    benchmark::ClobberMemory();
  }
  Label(state);
}

// Flying as the user does over uneven ground: a new position and altitude every frame.
void BM_RenderFlyingAndClimbing(benchmark::State& state) {
  TheSetup();
  ViewPose = kPose;
  RenderView();
  int32_t frame = 0;
  for (auto _ : state) {
    ViewPose.y -= 300;
    ViewPose.z = kPose.z + (frame++ % 16) - 8;
    RenderView();
    benchmark::ClobberMemory();
  }
  Label(state);
}

void BM_RenderTurning(benchmark::State& state) {
  TheSetup();
  ViewPose = kPose;
  for (auto _ : state) {
    ViewPose.heading = ViewPose.heading == 6432 ? 0 : ViewPose.heading + 1;
    RenderView();
    benchmark::ClobberMemory();
  }
  Label(state);
}

// The frame-rate counter as the frame loop draws it, in the build's font (or, without
// it, glyphs with every fourth byte transparent).
void BM_DrawFrameRate(benchmark::State& state) {
  TheSetup();
  if (!GlyphData) {
    GlyphData = static_cast<uint8_t*>(platform::Allocate(kGlyphDataBytes));
    std::ifstream in(std::string(GROTTO_DATA_DIR) + "/little.fnt", std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(FontMap), kFontMapBytes) ||
        !in.read(reinterpret_cast<char*>(GlyphData), kGlyphDataBytes)) {
      for (int c = 0; c < kFontMapBytes; ++c) FontMap[c] = static_cast<uint8_t>(c);
      for (int i = 0; i < kGlyphDataBytes; ++i) GlyphData[i] = static_cast<uint8_t>(i % 4 ? 1 + i % 200 : 0);
    }
  }
  uint32_t fps = 0;
  for (auto _ : state) {
    DrawNumber(1, 368, fps++ % 100, 3, kAlignLeft);
    benchmark::ClobberMemory();
  }
}

// The plain column loop the renderer is checked against, for comparison.
void BM_ReferenceFixedHeading(benchmark::State& state) {
  TheSetup();
  const reference::Steps steps = reference::ColumnSteps(kPose);
  reference::Planes planes = reference::MakePlanes(0);
  for (auto _ : state) {
    for (int c = 0; c < 320; ++c) reference::DrawColumn(planes[c & 3].data(), kPose, steps, c);
    benchmark::ClobberMemory();
  }
  Label(state);
}

BENCHMARK(BM_RenderFixedHeading)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_RenderFlyingStraight)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_RenderFlyingAndClimbing)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_RenderTurning)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_DrawFrameRate)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReferenceFixedHeading)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
