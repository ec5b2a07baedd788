// frames_test.cpp -- the frame triple buffer: the latest frame wins, and a frame is
// never seen half-written while another thread publishes as fast as it can, nor the
// frame published last changed while the producer compares with it.
#include "host/window/frames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

// Fills every pixel and palette byte from the frame number, so a torn frame shows.
void Stamp(pc::Frame& f, uint64_t n) {
  f.number = n;
  f.text = false;
  std::memset(f.pixels, static_cast<int>(n & 0xFF), sizeof f.pixels);
  std::memset(f.palette, static_cast<int>((n >> 8) & 0xFF), sizeof f.palette);
}

bool Whole(const pc::Frame& f) {
  uint8_t p = static_cast<uint8_t>(f.number & 0xFF), c = static_cast<uint8_t>((f.number >> 8) & 0xFF);
  for (int y = 0; y < pc::Frame::kHeight; ++y) {
    for (int x = 0; x < pc::Frame::kWidth; ++x) {
      if (f.pixels[y][x] != p) return false;
    }
  }
  for (int i = 0; i < 256; ++i) {
    if (f.palette[i][0] != c || f.palette[i][1] != c || f.palette[i][2] != c) return false;
  }
  return true;
}

TEST(FrameExchange, BeforeAnyFrameTheFrontIsABlackTextScreen) {
  host::FrameExchange x;
  EXPECT_FALSE(x.acquire());
  EXPECT_TRUE(x.front().text);
}

TEST(FrameExchange, LatestPublishedFrameWinsAndIsTakenOnce) {
  host::FrameExchange x;
  EXPECT_EQ(x.published(), nullptr);
  for (uint64_t n = 1; n <= 3; ++n) {
    Stamp(x.back(), n);
    x.publish();
    ASSERT_NE(x.published(), nullptr);
    EXPECT_EQ(x.published()->number, n);
    EXPECT_NE(x.published(), &x.back());  // the next frame goes elsewhere
  }
  ASSERT_TRUE(x.acquire());
  EXPECT_EQ(x.front().number, 3u);
  EXPECT_TRUE(Whole(x.front()));
  EXPECT_FALSE(x.acquire());  // nothing new: the front stays
  EXPECT_EQ(x.front().number, 3u);

  // The producer never writes into the frame held at the front.
  for (uint64_t n = 4; n <= 9; ++n) {
    EXPECT_NE(&x.back(), &x.front());
    Stamp(x.back(), n);
    x.publish();
  }
  EXPECT_EQ(x.front().number, 3u);
  EXPECT_TRUE(Whole(x.front()));
  ASSERT_TRUE(x.acquire());
  EXPECT_EQ(x.front().number, 9u);
}

TEST(FrameExchange, TwoThreadsNeverTearAndNumbersOnlyGrow) {
  host::FrameExchange x;
  constexpr uint64_t kFrames = 3000;
  std::atomic<bool> done{false};
  std::atomic<uint64_t> seen{0};
  std::thread producer([&] {
    for (uint64_t n = 1; n <= kFrames; ++n) {
      // The frame published last stays as it was, wherever the consumer has it.
      const pc::Frame* last = x.published();
      if (last && (last->number != n - 1 || !Whole(*last))) {
        ADD_FAILURE() << "the frame published last changed before frame " << n;
        break;
      }
      Stamp(x.back(), n);
      x.publish();
      // Halfway, let the consumer catch up once, so the run interleaves however
      // slowly its thread starts.
      while (n == kFrames / 2 && seen.load(std::memory_order_acquire) == 0) std::this_thread::yield();
    }
    done.store(true, std::memory_order_release);
  });
  uint64_t last = 0;
  bool finished = false;
  while (!finished) {
    finished = done.load(std::memory_order_acquire);  // read before the last acquire
    if (!x.acquire()) continue;
    const pc::Frame& f = x.front();
    ASSERT_GT(f.number, last);
    ASSERT_TRUE(Whole(f)) << "frame " << f.number << " is torn";
    last = f.number;
    seen.fetch_add(1, std::memory_order_release);
  }
  producer.join();
  EXPECT_EQ(last, kFrames);  // the last frame published is the last one seen
  EXPECT_GT(seen.load(), 1u);
}

}  // namespace
