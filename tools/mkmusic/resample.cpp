// resample.cpp -- ResampleSample: a Blackman-windowed sinc read at the new byte spacing,
// from a table of the kernel, with the loop read as the periodic signal it plays.
#include "tools/mkmusic/resample.h"

#include <algorithm>
#include <cmath>

#include "tools/mkmusic/synth.h"

namespace mkmusic {
namespace {

constexpr int kZeroCrossings = 16;  // each side of the kernel, at the full band
constexpr int kTablePhases = 512;   // kernel values per frame of the input

// The kernel for a band of `cutoff` (1: the input's whole band), tabulated from its
// centre outwards every 1 / kTablePhases frames.
class Kernel {
 public:
  explicit Kernel(double cutoff) : cutoff_(cutoff), halfWidth_(kZeroCrossings / cutoff) {
    const int n = static_cast<int>(std::ceil(halfWidth_ * kTablePhases)) + 2;
    table_.resize(n);
    for (int k = 0; k < n; ++k) {
      const double x = double(k) / kTablePhases;
      const double t = x / halfWidth_;
      const double window = t >= 1 ? 0 : 0.42 + 0.5 * std::cos(kPi * t) + 0.08 * std::cos(2 * kPi * t);
      const double sinc = x == 0 ? 1 : std::sin(kPi * cutoff_ * x) / (kPi * cutoff_ * x);
      table_[k] = cutoff_ * sinc * window;
    }
  }
  double halfWidth() const { return halfWidth_; }
  double operator()(double x) const {
    const double at = std::fabs(x) * kTablePhases;
    const size_t k = static_cast<size_t>(at);
    if (k + 1 >= table_.size()) return 0;
    const double f = at - double(k);
    return table_[k] + (table_[k + 1] - table_[k]) * f;
  }

 private:
  double cutoff_, halfWidth_;
  std::vector<double> table_;
};

uint8_t ToByte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(128.0 + 127.0 * v), 0L, 255L)); }

}  // namespace

SampleBytes ResampleSample(const TrackerSample& sample, double ratio, uint32_t minimumLoop) {
  SampleBytes out;
  std::vector<float> data = sample.data;
  uint32_t loopStart = sample.loopStart, loopEnd = sample.loopEnd;
  const bool looped = loopEnd > loopStart && loopEnd <= data.size();
  if (looped) {
    data.resize(loopEnd);  // what follows the loop never plays
    if (sample.pingPong && loopEnd - loopStart > 2) {  // forward, then back, the turns played as the tracker does
      if (sample.turnRepeats >= 1) data.push_back(data[loopEnd - 1]);
      for (uint32_t i = loopEnd - 2; i > loopStart; --i) data.push_back(data[i]);
      if (sample.turnRepeats >= 2) data.push_back(data[loopStart]);
      loopEnd = static_cast<uint32_t>(data.size());
    }
  }
  const uint32_t loop = looped ? loopEnd - loopStart : 0;
  double r = ratio;
  size_t length = 0, attack = 0;  // bytes made, and those before the loop
  if (looped) {
    const uint32_t repeats = std::max<uint32_t>(1, static_cast<uint32_t>(std::ceil(minimumLoop / (loop * ratio))));
    const double made = std::max(1.0, std::round(repeats * loop * ratio));
    r = made / (double(repeats) * loop);
    attack = static_cast<size_t>(std::llround(loopStart * r));
    length = attack + static_cast<size_t>(made);
  } else {
    length = static_cast<size_t>(std::ceil(data.size() * r));
  }
  out.ratio = r;

  // Frame i of the signal: silence outside a one-shot; a loop repeats for ever, and in
  // the loop's own bytes it also repeats backwards (the loop plays after itself).
  const auto frame = [&](long i, bool periodic) -> double {
    if (looped && (periodic || i >= static_cast<long>(loopStart))) {
      long k = (i - static_cast<long>(loopStart)) % static_cast<long>(loop);
      if (k < 0) k += loop;
      return data[loopStart + k];
    }
    return i >= 0 && i < static_cast<long>(data.size()) ? data[i] : 0.0;
  };
  std::vector<uint8_t>& bytes = out.bytes;
  bytes.resize(length);
  if (std::fabs(r - 1) < 1e-12) {
    for (size_t j = 0; j < length; ++j) bytes[j] = ToByte(frame(static_cast<long>(j), false));
  } else {
    const Kernel kernel(std::min(1.0, r));
    const double halfWidth = kernel.halfWidth();
    for (size_t j = 0; j < length; ++j) {
      const bool periodic = looped && j >= attack;
      const double x = periodic ? loopStart + double(j - attack) / r : double(j) / r;
      double v = 0;
      for (long i = static_cast<long>(std::ceil(x - halfWidth)); i <= static_cast<long>(std::floor(x + halfWidth)); ++i)
        v += frame(i, periodic) * kernel(x - double(i));
      bytes[j] = ToByte(v);
    }
  }
  if (!looped) {
    out.sampleEnd = static_cast<uint32_t>(bytes.size());
    bytes.insert(bytes.end(), kGuardBytes, kSilenceByte);
    return out;
  }
  if (attack == 0) {  // loopStart 0 would mean "no loop": the loop's last byte leads into it
    bytes.insert(bytes.begin(), bytes.back());
    ++attack, ++length;
  }
  out.loopStart = static_cast<uint32_t>(attack);
  out.sampleEnd = static_cast<uint32_t>(length);
  for (uint32_t g = 0; g < kGuardBytes; ++g) bytes.push_back(bytes[attack + g % (length - attack)]);
  return out;
}

}  // namespace mkmusic
