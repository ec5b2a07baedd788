// frames.h -- a lock-free triple buffer of frames from the CPU thread to the main thread.
//
// Three frames: the producer's back buffer, the consumer's front buffer and one in the
// middle. publish() swaps back and middle and marks the middle fresh; acquire() swaps a
// fresh middle with the front. Neither side ever waits, the producer never touches the
// frame the consumer holds, and the consumer always gets the latest frame published
// (frames published in between are skipped). One producer thread, one consumer thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "machine/frame.h"

namespace host {

class FrameExchange {
 public:
  FrameExchange() : frames_(std::make_unique<pc::Frame[]>(3)) {
    for (int i = 0; i < 3; ++i) frames_[i].text = true;  // a text screen shows black
  }

  // Producer: the frame to fill next; valid until publish().
  pc::Frame& back() { return frames_[back_]; }
  // Producer: hands the back frame over; back() is then another frame.
  void publish() {
    last_ = back_;
    back_ = middle_.exchange(back_ | kFresh, std::memory_order_acq_rel) & kIndex;
  }
  // Producer: the frame published last, or null before the first. It is the middle or
  // the front frame, which only the consumer reads, until back() is it again after the
  // next publish(): the producer may read it until then.
  const pc::Frame* published() const { return last_ < 3 ? &frames_[last_] : nullptr; }

  // Consumer: takes the latest published frame if one came since the last acquire.
  bool acquire() {
    if ((middle_.load(std::memory_order_relaxed) & kFresh) == 0) return false;
    front_ = middle_.exchange(front_, std::memory_order_acq_rel) & kIndex;
    return true;
  }
  // Consumer: the frame acquired last (before any, a black text screen).
  const pc::Frame& front() const { return frames_[front_]; }

 private:
  static constexpr uint8_t kIndex = 0x03;
  static constexpr uint8_t kFresh = 0x04;

  std::unique_ptr<pc::Frame[]> frames_;
  uint8_t back_ = 0;                 // producer's own
  uint8_t last_ = 3;                 // producer's own: published last (3: none yet)
  std::atomic<uint8_t> middle_{1};   // index, and kFresh when not yet acquired
  uint8_t front_ = 2;                // consumer's own
};

}  // namespace host
