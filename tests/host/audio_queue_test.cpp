// audio_queue_test.cpp -- the sample queue's fill policy (start level, underrun,
// trimming of old samples) and its order under two threads.
#include "host/session/audio_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

namespace {

// Samples numbered from `first` (as floats: exact below 2^24).
std::vector<float> Numbered(float first, size_t count) {
  std::vector<float> v(count);
  std::iota(v.begin(), v.end(), first);
  return v;
}

std::vector<float> Pull(host::AudioQueue& q, size_t count) {
  std::vector<float> v(count, -1.0f);
  q.pull(v.data(), count);
  return v;
}

TEST(AudioQueue, SilentUntilStartFillThenPlaysInOrder) {
  host::AudioQueue q(100, 300);
  std::vector<float> a = Numbered(1, 99);
  q.push(a.data(), a.size());
  EXPECT_EQ(Pull(q, 50), std::vector<float>(50, 0.0f));  // one short of the start level
  EXPECT_EQ(q.fill(), 99u);                              // nothing taken meanwhile
  std::vector<float> b = Numbered(100, 1);
  q.push(b.data(), 1);
  EXPECT_EQ(Pull(q, 60), Numbered(1, 60));
  EXPECT_EQ(Pull(q, 40), Numbered(61, 40));  // once playing, it plays down to empty
  EXPECT_EQ(q.underruns(), 0u);
}

TEST(AudioQueue, UnderrunPlaysSilenceAndWaitsForTheStartFillAgain) {
  host::AudioQueue q(100, 300);
  std::vector<float> a = Numbered(1, 120);
  q.push(a.data(), a.size());
  std::vector<float> got = Pull(q, 150);
  std::vector<float> want = Numbered(1, 120);
  want.resize(150, 0.0f);
  EXPECT_EQ(got, want);
  EXPECT_EQ(q.underruns(), 1u);

  std::vector<float> b = Numbered(500, 50);
  q.push(b.data(), b.size());
  EXPECT_EQ(Pull(q, 10), std::vector<float>(10, 0.0f));  // 50 waiting: below the start level
  std::vector<float> c = Numbered(550, 50);
  q.push(c.data(), c.size());
  EXPECT_EQ(Pull(q, 10), Numbered(500, 10));
}

TEST(AudioQueue, TooMuchWaitingDropsTheOldestDownToHalfwayBetweenTheLevels) {
  host::AudioQueue q(100, 300);
  std::vector<float> a = Numbered(1, 301);
  q.push(a.data(), a.size());
  // 301 waiting > 300: the oldest 101 go, the newest 200 play.
  EXPECT_EQ(Pull(q, 20), Numbered(102, 20));
  EXPECT_EQ(q.dropped(), 101u);
  EXPECT_EQ(q.fill(), 180u);

  // Exactly at the limit nothing is dropped.
  host::AudioQueue r(100, 300);
  std::vector<float> b = Numbered(1, 300);
  r.push(b.data(), b.size());
  EXPECT_EQ(Pull(r, 5), Numbered(1, 5));
  EXPECT_EQ(r.dropped(), 0u);
}

TEST(AudioQueue, AFullRingKeepsWhatFitsAndSaysSo) {
  host::AudioQueue q(10, 40);  // ring of 2 * 40 rounded up: 128
  std::vector<float> a = Numbered(1, 200);
  EXPECT_EQ(q.push(a.data(), a.size()), 128u);
  EXPECT_EQ(q.dropped(), 72u);
  EXPECT_EQ(q.push(a.data(), 1), 0u);
}

// A producer pushing numbered bursts while a consumer pulls periods: whatever the
// interleaving, the samples played are in order, each at most once, and only the
// policy's drops (counted) separate them.
TEST(AudioQueue, TwoThreadsKeepOrder) {
  host::AudioQueue q(600, 2400);
  constexpr int kBursts = 4000;
  constexpr size_t kBurst = 370;
  std::atomic<bool> done{false};
  std::thread producer([&] {
    float next = 1;
    for (int i = 0; i < kBursts; ++i) {
      std::vector<float> b = Numbered(next, kBurst);
      size_t took = q.push(b.data(), b.size());
      next += static_cast<float>(took);  // what did not fit is gone: go on from the rest
      if (took < kBurst) std::this_thread::yield();
    }
    done.store(true);
  });
  float last = 0;
  uint64_t played = 0;
  std::vector<float> period(512);
  while (!done.load() || q.fill() > 0) {
    q.pull(period.data(), period.size());
    for (float s : period) {
      if (s == 0.0f) continue;  // silence
      ASSERT_GT(s, last);
      last = s;
      ++played;
    }
    if (done.load() && q.fill() < q.startFill()) break;  // the tail below the start level stays
  }
  producer.join();
  EXPECT_GT(played, 0u);
  // Every sample offered was played, dropped (trimmed or not fitting) or still waits.
  EXPECT_EQ(played + q.dropped() + q.fill(), uint64_t{kBursts} * kBurst);
}

}  // namespace
