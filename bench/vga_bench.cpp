// vga_bench.cpp -- time to scan out one 320 x 400 planar frame: the adapter on a
// virtual clock, run from one retrace start to the next, handing each frame to a sink.
#include <benchmark/benchmark.h>

#include "machine/clock.h"
#include "machine/frame.h"
#include "machine/vga.h"
#include "machine/video_bios.h"

namespace {

class Discard : public pc::FrameSink {
 public:
  void frame(const pc::Frame& f) override { benchmark::DoNotOptimize(f.pixels[399][319]); }
};

void Write(pc::Vga& vga, uint16_t indexPort, uint8_t index, uint8_t value) {
  vga.out(indexPort, index);
  vga.out(static_cast<uint16_t>(indexPort + 1), value);
}

void BM_VgaScanOutPlanarFrame(benchmark::State& state) {
  pc::Clock clock;
  pc::Vga vga(clock);
  Discard sink;
  // The program's mode: mode 0x13 unchained, byte addressing, one scan line a row.
  pc::VideoBiosSetMode(vga, 0x13);
  Write(vga, 0x3C4, 0x04, 0x06);  // memory mode: chain-4 off
  Write(vga, 0x3D4, 0x17, 0xE3);  // mode control: byte addressing
  Write(vga, 0x3D4, 0x14, 0x00);  // underline: doubleword addressing off
  Write(vga, 0x3D4, 0x09, 0x40);  // maximum scan line: 400 rows
  for (int p = 0; p < 4; ++p) {
    for (uint32_t o = 0; o < pc::Vga::kPlaneSize; ++o) vga.plane(p)[o] = static_cast<uint8_t>(o * 7 + p * 61);
  }
  vga.setSink(&sink);
  for (auto _ : state) {
    clock.advanceTo(pc::Vga::retraceStart(vga.framesScanned()));
    clock.runDue(clock.now());
  }
  state.SetItemsProcessed(state.iterations());  // frames
}

BENCHMARK(BM_VgaScanOutPlanarFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
