// output_level.h -- the window's volume, mute and pause, applied to the samples on their
// way to the audio device and never to the card's output or a recording.
//
// The level moves to a new value in a ramp of kRamp rather than at once, so neither a
// change of volume nor a pause clicks. Paused, the level ramps down on the last samples
// queued, and then the queue is left as it is (silence goes to the device) until the
// pause ends and the level ramps up again on what the queue held.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "host/session/audio_queue.h"

namespace host {

class OutputLevel {
 public:
  static constexpr std::chrono::milliseconds kRamp{10};

  explicit OutputLevel(uint32_t rateHz) : step_(1.0f / (static_cast<float>(rateHz) * kRamp.count() / 1000)) {}

  // Before the device's thread runs: the level from the first sample on, without a ramp.
  void start(int volume) {
    set(volume, false, false);
    level_ = target_.load(std::memory_order_relaxed);
  }
  // Any thread: the volume (0..100) with mute, and the pause.
  void set(int volume, bool muted, bool paused) {
    target_.store(muted ? 0.0f : static_cast<float>(volume) / 100, std::memory_order_relaxed);
    paused_.store(paused, std::memory_order_release);
  }

  // The device's thread: fills `out` with `count` samples from `queue` at the level.
  void fill(AudioQueue& queue, float* out, size_t count);

 private:
  const float step_;  // the level's change per sample in a ramp
  std::atomic<float> target_{1.0f};
  std::atomic<bool> paused_{false};
  float level_ = 1.0f;  // the device's thread's own
};

}  // namespace host
