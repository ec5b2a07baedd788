// audio_queue.cpp -- the sample ring and its fill policy.
#include "host/session/audio_queue.h"

#include <algorithm>
#include <bit>

namespace host {

// Passes samples from one producer thread to one consumer through a power-of-two ring. head_ and
// tail_ only grow and are masked on access, so head_ - tail_ is the fill. Each side stores just
// its own index, with release, after it has finished with the samples that index covers.
AudioQueue::AudioQueue(size_t startFill, size_t maxFill)
    : startFill_(startFill),
      maxFill_(std::max(maxFill, startFill)),
      ring_(std::bit_ceil(std::max<size_t>(2 * maxFill_, 64))),
      mask_(ring_.size() - 1) {}

size_t AudioQueue::push(const float* data, size_t count) {
  size_t h = head_.load(std::memory_order_relaxed);
  size_t room = ring_.size() - (h - tail_.load(std::memory_order_acquire));
  size_t n = std::min(count, room);
  for (size_t i = 0; i < n; ++i) ring_[(h + i) & mask_] = data[i];
  head_.store(h + n, std::memory_order_release);
  if (n < count) dropped_.fetch_add(count - n, std::memory_order_relaxed);
  return n;
}

void AudioQueue::pull(float* out, size_t count) {
  size_t t = tail_.load(std::memory_order_relaxed);
  size_t waiting = head_.load(std::memory_order_acquire) - t;
  if (waiting > maxFill_) {
    // With levels 100 and 300, 350 waiting samples lose 150 and 200 remain. Moving t alone skips
    // them, so the producer's head_ stays untouched.
    size_t drop = waiting - (startFill_ + maxFill_) / 2;
    t += drop;
    waiting -= drop;
    dropped_.fetch_add(drop, std::memory_order_relaxed);
  }
  if (!playing_ && waiting >= startFill_) {
    playing_ = true;
    started_.store(true, std::memory_order_release);
  }
  size_t n = playing_ ? std::min(count, waiting) : 0;
  for (size_t i = 0; i < n; ++i) out[i] = ring_[(t + i) & mask_];
  std::fill(out + n, out + count, 0.0f);
  if (playing_ && n < count) {
    playing_ = false;
    underruns_.fetch_add(1, std::memory_order_relaxed);
  }
  tail_.store(t + n, std::memory_order_release);
}

}  // namespace host
