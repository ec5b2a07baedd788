// output_level_test.cpp -- the window's volume, mute and pause on the way to the device: ramps without a click, and a pause that leaves the queue alone.
#include "host/window/output_level.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kRate = 48000;
constexpr size_t kRampSamples = kRate * host::OutputLevel::kRamp.count() / 1000;

// A queue that plays at once, holding `count` samples of `value`.
std::unique_ptr<host::AudioQueue> Full(size_t count, float value) {
  auto queue = std::make_unique<host::AudioQueue>(1, 4 * count);
  std::vector<float> samples(count, value);
  queue->push(samples.data(), samples.size());
  return queue;
}

std::vector<float> Fill(host::OutputLevel& level, host::AudioQueue& queue, size_t count) {
  std::vector<float> out(count, -9.0f);
  level.fill(queue, out.data(), out.size());
  return out;
}

// The largest change from one sample to the next: a click is a jump.
float LargestStep(const std::vector<float>& samples, float before) {
  float largest = 0;
  for (float s : samples) {
    largest = std::max(largest, std::fabs(s - before));
    before = s;
  }
  return largest;
}

// The level a device starts at holds from its first sample: full volume passes the
// samples as they are, volume 0 gives silence from the start.
TEST(OutputLevel, TheStartingLevelHoldsFromTheFirstSample) {
  for (int volume : {100, 50, 0}) {
    SCOPED_TRACE(volume);
    host::OutputLevel level(kRate);
    level.start(volume);
    auto full = Full(1000, 0.5f);
    std::vector<float> out = Fill(level, *full, 1000);
    const float expected = 0.5f * static_cast<float>(volume) / 100;
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [&](float s) { return s == expected; }));
  }
}

// Each change of level (volume, mute, pause and its end) ramps over kRamp: no step
// larger than the ramp's, and at the end the new level exactly (at 0: silence).
TEST(OutputLevel, EveryChangeRampsWithoutAClick) {
  struct Change {
    const char* what;
    int volume;
    bool muted, paused;
    float level;  // where it ends
  };
  const Change changes[] = {
      {"volume 40", 40, false, false, 0.4f}, {"mute", 40, true, false, 0.0f}, {"unmute", 40, false, false, 0.4f},
      {"volume 100", 100, false, false, 1.0f}, {"volume 0", 0, false, false, 0.0f},
  };
  host::OutputLevel level(kRate);
  auto full = Full(20 * kRampSamples, 1.0f);
  host::AudioQueue& queue = *full;
  float last = 1.0f;
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    level.set(c.volume, c.muted, c.paused);
    std::vector<float> out = Fill(level, queue, 2 * kRampSamples);
    EXPECT_LE(LargestStep(out, last), 1.0f / kRampSamples + 1e-6f);
    EXPECT_NEAR(out[kRampSamples], c.level, 1e-4f) << "not there after the ramp";
    EXPECT_EQ(out.back(), c.level);
    last = out.back();
  }
}

// Paused, the level ramps down on the samples queued and then the queue is left alone:
// silence goes out and what the queue holds waits for the end of the pause, which ramps
// up on it.
TEST(OutputLevel, APauseFadesOutAndLeavesTheQueueForAfter) {
  host::OutputLevel level(kRate);
  auto full = Full(10 * kRampSamples, 0.8f);
  host::AudioQueue& queue = *full;
  level.set(100, false, true);
  std::vector<float> out = Fill(level, queue, 2 * kRampSamples);
  EXPECT_LE(LargestStep(out, 0.8f), 0.8f / kRampSamples + 1e-6f);
  EXPECT_EQ(out.back(), 0.0f);
  const size_t waiting = queue.fill();
  for (int i = 0; i < 5; ++i) {
    out = Fill(level, queue, 512);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float s) { return s == 0.0f; }));
  }
  EXPECT_EQ(queue.fill(), waiting) << "the pause took samples from the queue";
  EXPECT_EQ(queue.underruns(), 0u);
  level.set(100, false, false);
  out = Fill(level, queue, 2 * kRampSamples);
  EXPECT_LE(LargestStep(out, 0.0f), 0.8f / kRampSamples + 1e-6f);
  EXPECT_FLOAT_EQ(out.back(), 0.8f);
}

}  // namespace
