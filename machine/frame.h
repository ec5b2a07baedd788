// frame.h -- what the machine hands its host: scanned-out frames and played sound.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/clock.h"

namespace pc {

// One frame as the adapter scanned it out at the start of a vertical retrace:
// 400 rows of 320 palette indices and the DAC at that moment, widened to 8 bits
// per component as (v << 2) | (v >> 4). In a text mode the adapter shows nothing
// we draw (`text` is set and the pixels are 0).
struct Frame {
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 400;
  uint8_t pixels[kHeight][kWidth];
  uint8_t palette[256][3];
  bool text = false;
  uint64_t number = 0;  // frames scanned out before this one
  Nanos time = 0;       // machine time of the retrace start

  // RGB of pixel (x, y).
  const uint8_t* rgb(int x, int y) const { return palette[pixels[y][x]]; }
};

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual void frame(const Frame& frame) = 0;
};

// The bytes the sound card plays, in order, one every `period` ns of machine time;
// `time` is the machine time of the first of them.
class AudioSink {
 public:
  virtual ~AudioSink() = default;
  virtual void samples(Nanos time, Nanos period, const uint8_t* data, size_t count) = 0;
};

// Samples a second at one every `period` ns, to the nearest whole number.
inline uint32_t RateHz(Nanos period) {
  return period == 0 ? 0 : static_cast<uint32_t>((1'000'000'000 + period / 2) / period);
}

}  // namespace pc
