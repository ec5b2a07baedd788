// sound_feed_test.cpp -- the feed holds the audio queue at its depth against a device
// whose clock runs apart from the card's, over a long simulated run.
#include "host/session/sound_feed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr uint32_t kCardHz = 22222;
constexpr pc::Nanos kCardPeriod = 45000;  // time constant 211: 22222.2 Hz
constexpr size_t kBlock = 370;       // the card's DMA block
constexpr uint32_t kDeviceHz = 32000;
constexpr size_t kPeriod = 512;      // the device's pull

struct Outcome {
  double meanMs;                // depth before each block over the last minute
  uint64_t underruns, dropped;  // after the first 10 s (the control settling)
};

// Blocks arrive at the card's rate; the device pulls periods at its rate times
// (1 + `drift`). Both in one simulated timeline of `seconds`.
Outcome Simulate(double drift, double seconds) {
  const size_t target = kPeriod + kDeviceHz * 16 / 1000;
  host::AudioQueue queue(target, target + kDeviceHz / 10);
  host::SoundFeed feed(queue, kDeviceHz);
  std::vector<uint8_t> block(kBlock);
  std::vector<float> out(kPeriod);
  const double blockEvery = double(kBlock) / kCardHz;
  const double pullEvery = double(kPeriod) / (kDeviceHz * (1 + drift));
  double nextBlock = 0, nextPull = 0.02;
  uint64_t n = 0;
  host::QueueReport settled;
  while (nextBlock < seconds) {
    if (nextBlock <= nextPull) {
      for (size_t i = 0; i < kBlock; ++i) block[i] = static_cast<uint8_t>(128 + 60 * std::sin(0.05 * double(n++)));
      feed.samples(0, kCardPeriod, block.data(), block.size());
      nextBlock += blockEvery;
      if (nextBlock >= 10 && nextBlock - blockEvery < 10) settled = feed.report();
      if (nextBlock >= seconds - 60 && nextBlock - blockEvery < seconds - 60) feed.report();  // the last minute
    } else {
      queue.pull(out.data(), out.size());
      nextPull += pullEvery;
    }
  }
  host::QueueReport r = feed.report();
  return {r.meanMs, r.underruns - settled.underruns, r.dropped - settled.dropped};
}

TEST(SoundFeed, HoldsTheQueueDepthAgainstADriftingDevice) {
  const double targetMs = 1000.0 * (kPeriod + kDeviceHz * 16 / 1000) / kDeviceHz;
  // Parts per million, as real devices drift, and the percent of the devices that
  // pace themselves by sleeping; slow and fast.
  for (double drift : {0.0, 100e-6, -100e-6, 0.02, -0.02}) {
    SCOPED_TRACE(drift);
    Outcome r = Simulate(drift, 1800);  // half an hour
    EXPECT_EQ(r.underruns, 0u);
    EXPECT_EQ(r.dropped, 0u);
    EXPECT_NEAR(r.meanMs, targetMs, 2.0);
  }
}

}  // namespace
