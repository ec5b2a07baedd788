// scene_bench.cpp -- time to generate the default cave scene (what the build's
// grotto-mkscene run spends before writing the files).
#include <benchmark/benchmark.h>

#include "tools/mkscene/cave.h"

namespace {

void BM_GenerateDefaultCave(benchmark::State& state) {
  for (auto _ : state) {
    mkscene::Scene scene = mkscene::GenerateCave(mkscene::kDefaultSeed);
    benchmark::DoNotOptimize(scene.floorHeights.data());
  }
}

BENCHMARK(BM_GenerateDefaultCave)->Unit(benchmark::kMillisecond);

}  // namespace
