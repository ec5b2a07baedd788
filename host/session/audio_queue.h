// audio_queue.h -- the lock-free sample queue between the CPU thread (the sound card's
// output, resampled) and the audio device's callback, with bounded latency.
//
// The card hands its bytes over in bursts (a DMA block at a time), the device takes
// them in periods of its own; the queue smooths the two. The consumer's pull() keeps
// the latency bounded:
//  - it starts playing (and starts again after an underrun) only once `startFill`
//    samples are queued, so a burst arriving a little late does not click;
//  - on an underrun the rest of the period is silence;
//  - when more than `maxFill` samples wait (the device ran slower than the card, or
//    stalled), the oldest are dropped down to halfway between the two levels.
// A push that finds the ring full keeps what fits and drops the rest. One producer
// thread, one consumer thread; neither ever waits.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

class AudioQueue {
 public:
  // Fill levels in samples; the ring holds at least 2 * maxFill.
  AudioQueue(size_t startFill, size_t maxFill);

  // Producer: queues up to `count` samples; returns how many were taken.
  size_t push(const float* data, size_t count);

  // Consumer: fills all of `out` with queued samples or silence (0).
  void pull(float* out, size_t count);

  // Samples waiting now; from any thread. The tail is read first: the head read after
  // it is never behind it, so the difference cannot wrap.
  size_t fill() const {
    const size_t t = tail_.load(std::memory_order_acquire);
    return head_.load(std::memory_order_acquire) - t;
  }
  size_t startFill() const { return startFill_; }
  // Whether the consumer has begun playing; from any thread.
  bool started() const { return started_.load(std::memory_order_acquire); }
  size_t maxFill() const { return maxFill_; }

  // Counters, for reports: pulls that ran dry, samples dropped as too old or as not
  // fitting the ring.
  uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }
  uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  size_t startFill_;
  size_t maxFill_;
  std::vector<float> ring_;
  size_t mask_;
  std::atomic<size_t> head_{0};  // written by the producer
  std::atomic<size_t> tail_{0};  // written by the consumer
  bool playing_ = false;         // consumer's own
  std::atomic<bool> started_{false};
  std::atomic<uint64_t> underruns_{0};
  std::atomic<uint64_t> dropped_{0};
};

}  // namespace host
