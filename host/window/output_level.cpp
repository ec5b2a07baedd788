// output_level.cpp -- the samples at the window's level, ramped.
#include "host/window/output_level.h"

#include <algorithm>

namespace host {

void OutputLevel::fill(AudioQueue& queue, float* out, size_t count) {
  const bool paused = paused_.load(std::memory_order_acquire);
  const float target = paused ? 0.0f : target_.load(std::memory_order_relaxed);
  if (paused && level_ == 0.0f) {
    std::fill(out, out + count, 0.0f);  // the queue keeps its samples for after the pause
    return;
  }
  queue.pull(out, count);
  for (size_t i = 0; i < count; ++i) {
    level_ = level_ < target ? std::min(target, level_ + step_) : std::max(target, level_ - step_);
    out[i] = level_ == 0.0f ? 0.0f : out[i] * level_;
  }
}

}  // namespace host
