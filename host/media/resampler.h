// resampler.h -- streaming rate conversion of the sound card's 8-bit unsigned mono bytes
// to float samples at the audio device's rate, with a fine trim of the ratio.
//
// Cubic (Catmull-Rom) interpolation between input samples, with the output position
// kept as an exact fraction: untrimmed, after N input bytes in any number of calls
// there have been exactly ceil(N * outRate / inRate) output samples, so the stream
// never drifts against the card. A trim of t makes (1 + t) times fewer outputs per
// input (t > 0 drains a queue behind the resampler, t < 0 fills it): the way a host
// follows a device whose clock runs a little apart from the card's. The weights sum
// to one, so a constant input comes out constant. Output is in -1..1 (byte 128, the
// card's silence, is 0) and runs two input samples behind.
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
  // The ratio's trim from the next output on, as a fraction (1e-4 is 100 ppm), kept
  // within +-0.1 and resolved to about 1e-6 of the input rate.
  void setTrim(double fraction);
  double trim() const { return trim_; }

  // Converts `count` bytes, appending the output samples to `out`.
  void process(const uint8_t* data, size_t count, std::vector<float>& out);

 private:
  // The position's unit is 1 / (outRate_ * kFine) of an input sample.
  static constexpr uint64_t kFine = 1u << 20;
  void updateStep();

  uint32_t inRate_;
  uint32_t outRate_;
  double trim_ = 0;
  uint64_t step_ = 0;                // position gained per output
  float history_[4] = {0, 0, 0, 0};  // the last four inputs, newest last
  uint64_t phase_ = 0;               // next output's position past history_[1]
};

}  // namespace host
