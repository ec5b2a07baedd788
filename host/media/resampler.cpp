// resampler.cpp -- Catmull-Rom rate conversion with an exact rational output position.
#include "host/media/resampler.h"

#include <algorithm>
#include <cmath>

namespace host {

// Turns a stream of sound bytes into float samples at another rate by fitting a cubic through the
// last four inputs. The history and the output position outlive each call, so a stream may be cut
// into calls anywhere. Rate and trim changes alter only the step between outputs.
Resampler::Resampler(uint32_t inRateHz, uint32_t outRateHz) : inRate_(inRateHz), outRate_(outRateHz) {
  updateStep();
}

void Resampler::setInRate(uint32_t inRateHz) {
  inRate_ = inRateHz;
  updateStep();
}

void Resampler::setTrim(double fraction) {
  trim_ = std::clamp(fraction, -0.1, 0.1);
  updateStep();
}

void Resampler::updateStep() {
  const double base = static_cast<double>(inRate_) * kFine;
  // With no trim this is exact: a 32-bit rate times 2^20 stays below 2^52, within a double's 53
  // bits.
  step_ = static_cast<uint64_t>(std::llround(base + base * trim_));
}

void Resampler::process(const uint8_t* data, size_t count, std::vector<float>& out) {
  // A zero input rate would make the step zero and the output loop endless.
  if (inRate_ == 0 || outRate_ == 0) return;
  const uint64_t unit = uint64_t{outRate_} * kFine;  // one input sample
  const double scale = 1.0 / static_cast<double>(unit);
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
    // At 2 Hz in and 3 Hz out, in units of kFine, the first input gives outputs at 0 and 2 and
    // leaves 4 - 3 = 1; the second gives one at 1 and leaves 0.
    while (phase_ < unit) {
      float t = static_cast<float>(static_cast<double>(phase_) * scale);
      float y = ((a * t + b) * t + c) * t + p1;
      // The cubic can overshoot its inputs: bytes 128, 0, 0, 128 give -1.125 at t = 0.5.
      out.push_back(std::clamp(y, -1.0f, 1.0f));
      phase_ += step_;
    }
    phase_ -= unit;
  }
}

}  // namespace host
