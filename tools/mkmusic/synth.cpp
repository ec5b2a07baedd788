// synth.cpp -- filters, noise, periodic tables, reverb and sample assembly for the instruments.
#include "tools/mkmusic/synth.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace mkmusic {

// Builds 8-bit instrument samples out of double-precision signals. The filters and the reverb take
// one value at a time and carry state between calls, so values must be fed in playing order.
// OneShot and Looped finish a signal alike: they measure its peak, have ToBytes scale that peak to
// kSamplePeak, and append kGuardBytes after sampleEnd.
double KeyHz(double key) { return 440.0 * std::pow(2.0, (key - 69.0) / 12.0); }

namespace {

struct Angles {
  double cosine, alpha;
};
Angles AnglesOf(double freq, double q) {
  // The clamp keeps the angle strictly between 0 and pi, so the sine, and with a positive q alpha
  // too, stays above zero.
  double w = 2 * kPi * std::clamp(freq, 1e-5, 0.49);
  return {std::cos(w), std::sin(w) / (2 * q)};
}

// Biquad::Run has no a0 term, so every coefficient is divided by a0 here.
Biquad Normalised(double b0, double b1, double b2, double a0, double a1, double a2) {
  Biquad f;
  f.b0 = b0 / a0, f.b1 = b1 / a0, f.b2 = b2 / a0, f.a1 = a1 / a0, f.a2 = a2 / a0;
  return f;
}

}  // namespace

Biquad Biquad::LowPass(double freq, double q) {
  auto [c, a] = AnglesOf(freq, q);
  return Normalised((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + a, -2 * c, 1 - a);
}

Biquad Biquad::HighPass(double freq, double q) {
  auto [c, a] = AnglesOf(freq, q);
  return Normalised((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + a, -2 * c, 1 - a);
}

Biquad Biquad::BandPass(double freq, double q) {
  auto [c, a] = AnglesOf(freq, q);
  return Normalised(a, 0, -a, 1 + a, -2 * c, 1 - a);
}

OnePole::OnePole(double freq) : a(1 - std::exp(-2 * kPi * std::clamp(freq, 1e-6, 0.49))) {}

SineCycle::SineCycle(size_t length) : table_(length) {
  for (size_t i = 0; i < length; ++i) table_[i] = std::sin(2 * kPi * static_cast<double>(i) / static_cast<double>(length));
}

// Each round overwrites y, so only state that process itself keeps carries over from one round to
// the next.
Signal Periodic(const Signal& x, int rounds, const std::function<double(size_t, double)>& process) {
  Signal y(x.size());
  for (int r = 0; r < rounds; ++r)
    for (size_t i = 0; i < x.size(); ++i) y[i] = process(i, x[i]);
  return y;
}

Signal Noise(size_t length, Random& random) {
  Signal x(length);
  for (double& v : x) v = random.Bipolar();
  return x;
}

Reverb::Reverb(double bytesPerSecond, double decaySeconds, double damping) : damping_(damping) {
  for (double seconds : {0.0297, 0.0371, 0.0411, 0.0437}) {
    Comb c;
    c.line.assign(static_cast<size_t>(seconds * bytesPerSecond), 0.0);
    // A value goes round the comb decaySeconds / seconds times in the decay, and the product of
    // those gains is 0.001, or -60 dB. For 0.0297 s and a 2.97 s decay that is 100 trips at about
    // 0.933.
    c.feedback = std::pow(10.0, -3.0 * seconds / decaySeconds);
    combs_.push_back(c);
  }
  for (double seconds : {0.0050, 0.0017}) {
    AllPass a;
    a.line.assign(std::max<size_t>(1, static_cast<size_t>(seconds * bytesPerSecond)), 0.0);
    allPasses_.push_back(a);
  }
}

double Reverb::Run(double x) {
  double sum = 0;
  for (Comb& c : combs_) {
    double out = c.line[c.at];
    // A one-pole low-pass inside the feedback path, so high frequencies lose more on every trip.
    c.store = out * (1 - damping_) + c.store * damping_;
    c.line[c.at] = x + c.store * c.feedback;
    c.at = (c.at + 1) % c.line.size();
    sum += out;
  }
  double y = sum * 0.25;
  for (AllPass& a : allPasses_) {
    double delayed = a.line[a.at];
    double in = y + 0.7 * delayed;
    a.line[a.at] = in;
    a.at = (a.at + 1) % a.line.size();
    y = delayed - 0.7 * in;
  }
  return y;
}

double PeakOf(const Signal& x) {
  double peak = 0;
  for (double v : x) peak = std::max(peak, std::fabs(v));
  return peak;
}

// The caller chooses the scale; the clamp holds the bytes to 10..246 whatever it is.
std::vector<uint8_t> ToBytes(const Signal& x, double scale) {
  std::vector<uint8_t> out(x.size());
  for (size_t i = 0; i < x.size(); ++i)
    out[i] = static_cast<uint8_t>(std::clamp(std::lround(128.0 + x[i] * scale), 128L - kSamplePeak, 128L + kSamplePeak));
  return out;
}

Instrument OneShot(const char* name, Signal x, size_t fadeBytes) {
  fadeBytes = std::min(fadeBytes, x.size());
  for (size_t i = 0; i < fadeBytes; ++i)  // i bytes before the end: 0 at the last byte
    x[x.size() - 1 - i] *= 0.5 - 0.5 * std::cos(kPi * static_cast<double>(i) / static_cast<double>(fadeBytes));
  // Measured after the fade, so a peak that the fade removed does not hold the level down. A
  // silent signal gets scale 0, which avoids dividing by zero and makes every byte 128.
  double peak = PeakOf(x);
  Instrument in;
  in.name = name;
  in.sample = ToBytes(x, peak > 0 ? kSamplePeak / peak : 0);
  in.sampleEnd = static_cast<uint32_t>(in.sample.size());
  in.loopStart = 0;
  in.sample.insert(in.sample.end(), kGuardBytes, kSilenceByte);
  return in;
}

Instrument Looped(const char* name, const Signal& loop, size_t attack, const std::function<double(double)>& attackShape,
                  const Signal& onset) {
  const size_t length = loop.size();
  attack = std::max<size_t>(attack, 1);  // the loop cannot start at byte 0: that means "no loop"
  Signal x(attack + length);
  for (size_t i = 0; i < attack; ++i) {
    // Counts back from the loop's start, going round as often as needed. With length 100 and
    // attack 250, i = 0 reads loop[50] and i = 249 reads loop[99], which runs straight into
    // loop[0]; the outer modulo turns 100 into 0.
    size_t from = (length - (attack - i) % length) % length;
    x[i] = attackShape(static_cast<double>(i) / static_cast<double>(attack)) * loop[from];
    if (i < onset.size()) x[i] += onset[i];
  }
  std::copy(loop.begin(), loop.end(), x.begin() + static_cast<ptrdiff_t>(attack));
  // One peak for attack and loop together keeps their balance, so a loud onset lowers the loop
  // too.
  double peak = PeakOf(x);
  Instrument in;
  in.name = name;
  in.sample = ToBytes(x, peak > 0 ? kSamplePeak / peak : 0);
  in.loopStart = static_cast<uint32_t>(attack);
  in.sampleEnd = static_cast<uint32_t>(attack + length);
  // The modulo repeats a loop shorter than the guard.
  for (uint32_t g = 0; g < kGuardBytes; ++g) in.sample.push_back(in.sample[in.loopStart + g % length]);
  return in;
}

}  // namespace mkmusic
