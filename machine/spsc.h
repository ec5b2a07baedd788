// spsc.h -- a fixed-size single-producer single-consumer queue, lock-free.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace pc {

// A ring of N slots under two free-running counters: push() alone advances head_, pop() alone
// advances tail_. Each publishes its step with a release store that the other side loads with
// acquire, so an item is written before it can be read and read before its slot is reused.
template <typename T, size_t N>
class SpscQueue {
  static_assert((N & (N - 1)) == 0, "N must be a power of two");

 public:
  // Producer side. False when full.
  bool push(const T& v) {
    size_t h = head_.load(std::memory_order_relaxed);
    // The counters are masked only when indexing, so this difference is the fill level even after
    // size_t wraps, and all N slots are usable.
    if (h - tail_.load(std::memory_order_acquire) == N) return false;
    items_[h & (N - 1)] = v;
    head_.store(h + 1, std::memory_order_release);
    return true;
  }
  // Consumer side. False when empty.
  bool pop(T& v) {
    size_t t = tail_.load(std::memory_order_relaxed);
    if (t == head_.load(std::memory_order_acquire)) return false;
    v = items_[t & (N - 1)];
    tail_.store(t + 1, std::memory_order_release);
    return true;
  }
  bool empty() const { return tail_.load(std::memory_order_acquire) == head_.load(std::memory_order_acquire); }

 private:
  std::array<T, N> items_{};
  std::atomic<size_t> head_{0};
  std::atomic<size_t> tail_{0};
};

}  // namespace pc
