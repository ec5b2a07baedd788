// resample.h -- a tracker's sample made into the bytes of an instrument: resampled by a
// given ratio through a band-limited (windowed sinc) interpolator, a ping-pong loop laid
// out forward, a short loop repeated until it is long enough that its length in bytes
// is exact to a fraction of a cent, and the guard bytes after the end.
//
// The mixer reads one byte per output sample at the note's step, so the ratio is what
// tunes a sample to the note table: a sample resampled by r sounds at note n as the
// original does at NoteByteRate(n) / r frames a second.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/mkmusic/tracker.h"

namespace mkmusic {

struct SampleBytes {
  std::vector<uint8_t> bytes;  // unsigned, 128 silence; sampleEnd bytes and the guard after them
  uint32_t loopStart = 0;      // 0: one-shot
  uint32_t sampleEnd = 0;
  double ratio = 1;            // bytes per frame of the original, as made (a loop rounds it)
};

// The sample resampled by about `ratio` bytes a frame (above 0). A loop becomes at least
// `minimumLoop` bytes long, a whole number of its own repeats, and `ratio` is moved by
// what makes that a whole number of bytes. A loop from the first frame gets one byte
// before it (the format's loopStart 0 means "no loop").
SampleBytes ResampleSample(const TrackerSample& sample, double ratio, uint32_t minimumLoop);

}  // namespace mkmusic
