// resampler.cpp -- Catmull-Rom rate conversion with an exact rational output position.
#include "host/resampler.h"

#include <algorithm>

namespace host {

// Converts sound bytes to float samples at another rate, fitting a cubic through the last four
// inputs. The position phase_ counts in 1 / outRate_ of an input sample, so it advances in whole
// numbers without rounding error. It carries over between calls, as the history does.
Resampler::Resampler(uint32_t inRateHz, uint32_t outRateHz) : inRate_(inRateHz), outRate_(outRateHz) {}

void Resampler::setInRate(uint32_t inRateHz) { inRate_ = inRateHz; }

void Resampler::process(const uint8_t* data, size_t count, std::vector<float>& out) {
  // A zero input rate would never advance phase_, and the loop below would not end.
  if (inRate_ == 0 || outRate_ == 0) return;
  const float scale = 1.0f / static_cast<float>(outRate_);
  out.reserve(out.size() + static_cast<size_t>(static_cast<uint64_t>(count) * outRate_ / inRate_) + 2);
  for (size_t i = 0; i < count; ++i) {
    history_[0] = history_[1];
    history_[1] = history_[2];
    history_[2] = history_[3];
    history_[3] = (static_cast<float>(data[i]) - 128.0f) * (1.0f / 128.0f);
    // Outputs between history_[1] and history_[2].
    const float p0 = history_[0], p1 = history_[1], p2 = history_[2], p3 = history_[3];
    const float a = -0.5f * p0 + 1.5f * p1 - 1.5f * p2 + 0.5f * p3;
    const float b = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
    const float c = 0.5f * (p2 - p0);
    while (phase_ < outRate_) {
      float t = static_cast<float>(phase_) * scale;
      float y = ((a * t + b) * t + c) * t + p1;
      out.push_back(std::clamp(y, -1.0f, 1.0f));
      phase_ += inRate_;
    }
    // The loop leaves phase_ at outRate_ or more, so this cannot go below zero. When the input
    // rate is more than twice the output rate, some inputs give no output and only bring phase_
    // down.
    phase_ -= outRate_;
  }
}

}  // namespace host
