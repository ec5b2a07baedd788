// resampler.h -- streaming rate conversion of the sound card's 8-bit unsigned mono bytes
// to float samples at the audio device's rate.
//
// Cubic (Catmull-Rom) interpolation between input samples, with the output position
// kept as an exact fraction: after N input bytes in any number of calls there have been
// exactly ceil(N * outRate / inRate) output samples, so the stream never drifts against
// the card. The weights sum to one, so a constant input comes out constant. Output is
// in -1..1 (byte 128, the card's silence, is 0) and runs two input samples behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

class Resampler {
 public:
  Resampler(uint32_t inRateHz, uint32_t outRateHz);

  uint32_t inRate() const { return inRate_; }
  uint32_t outRate() const { return outRate_; }

  // A new input rate from the next byte on; the stream goes on without a jump.
  void setInRate(uint32_t inRateHz);

  // Converts `count` bytes, appending the output samples to `out`.
  void process(const uint8_t* data, size_t count, std::vector<float>& out);

 private:
  uint32_t inRate_;
  uint32_t outRate_;
  float history_[4] = {0, 0, 0, 0};  // the last four inputs, newest last
  uint64_t phase_ = 0;               // next output's position past history_[1], in 1/outRate_ inputs
};

}  // namespace host
