// synth.h -- sound building blocks for the instruments: noise, filters, periodic
// tables, reverb, and turning a signal into an 8-bit sample with or without a loop.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tools/mkmusic/module.h"

namespace mkmusic {

constexpr double kPi = 3.14159265358979323846;

// Largest |byte - 128| of any sample the tool makes: four voices at full volume stay
// well inside the mixer's range, and the bytes never touch 0 or 255.
constexpr int kSamplePeak = 118;
// Copies of the loop's first bytes (or silence) kept after sampleEnd, so that a read at
// or a little past the end still finds the sound.
constexpr uint32_t kGuardBytes = 16;

using Signal = std::vector<double>;

// Frequency of a MIDI key number (69 is A at 440 Hz).
double KeyHz(double key);

// xorshift32: the same numbers on every run.
class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  double Unit() { return (Next() >> 8) * (1.0 / 16777216.0); }  // [0, 1)
  double Bipolar() { return Unit() * 2.0 - 1.0; }                // [-1, 1)
  double Range(double lo, double hi) { return lo + (hi - lo) * Unit(); }

 private:
  uint32_t state_;
};

// Second-order filter (direct form I). Frequencies are in cycles per sample byte.
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

  static Biquad LowPass(double freq, double q);
  static Biquad HighPass(double freq, double q);
  static Biquad BandPass(double freq, double q);  // 0 dB at the centre
  // Changes the coefficients and keeps the state, for swept filters.
  void Retune(const Biquad& shape) { b0 = shape.b0, b1 = shape.b1, b2 = shape.b2, a1 = shape.a1, a2 = shape.a2; }
  double Run(double x) {
    double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1, x1 = x, y2 = y1, y1 = y;
    return y;
  }
};

// One-pole low-pass, frequency in cycles per byte.
struct OnePole {
  double a = 0, y = 0;
  explicit OnePole(double freq);
  double Run(double x) { return y += a * (x - y); }
};

// One period of a sine, `length` entries: Cycle(k * i) reads harmonic k at byte i of a
// loop of that length exactly, with no drift.
class SineCycle {
 public:
  explicit SineCycle(size_t length);
  double operator()(uint64_t index) const { return table_[index % table_.size()]; }

 private:
  Signal table_;
};

// Runs `process` over a signal that repeats every x.size() bytes until the output has
// settled into the same repetition (`rounds` times round), and returns the last round.
// `process` gets the byte index within the loop and the input byte.
Signal Periodic(const Signal& x, int rounds, const std::function<double(size_t, double)>& process);

// White noise of `length` bytes.
Signal Noise(size_t length, Random& random);

// A cave-like room: four damped combs into two all-passes (Schroeder).
class Reverb {
 public:
  // The tail falls by 60 dB in `decaySeconds`; `damping` 0..1 darkens it as it falls.
  Reverb(double bytesPerSecond, double decaySeconds, double damping);
  double Run(double x);

 private:
  struct Comb {
    Signal line;
    size_t at = 0;
    double feedback = 0, store = 0;
  };
  struct AllPass {
    Signal line;
    size_t at = 0;
  };
  std::vector<Comb> combs_;
  std::vector<AllPass> allPasses_;
  double damping_;
};

// Scales `x` so its largest magnitude becomes kSamplePeak and rounds it to unsigned bytes.
std::vector<uint8_t> ToBytes(const Signal& x, double scale);
double PeakOf(const Signal& x);

// A one-shot instrument: the signal fades to silence over its last `fadeBytes`, then
// plays to its end and stops.
Instrument OneShot(const char* name, Signal x, size_t fadeBytes);

// A sustained instrument: `attack` bytes lead into `loop`, which repeats for as long as
// the voice plays. The attack is the loop's own sound leading up to its start, shaped
// by `attackShape` (0 at the first byte, 1 where the loop starts), plus `onset` (may be
// shorter or empty) for any extra sound of the note's start.
Instrument Looped(const char* name, const Signal& loop, size_t attack, const std::function<double(double)>& attackShape,
                  const Signal& onset = {});

}  // namespace mkmusic
