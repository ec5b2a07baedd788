// noise.cpp -- periodic gradient noise and its fractal sums.
#include "tools/mkscene/noise.h"

#include <cmath>
#include <initializer_list>

namespace mkscene {
namespace {

// Computes repeatable noise over a map that tiles every 256 cells. Hash picks a gradient for each
// lattice point, Grad dots it with the offset to the sample, and PeriodicNoise blends the four
// corners of a lattice cell along the smooth curve defined here; Fbm and Ridged add up octaves of
// that. These depend on their arguments alone, while Rng carries a state that each draw advances,
// so its results depend on the order of calls.
float Fade(float t) { return t * t * t * (t * (t * 6 - 15) + 10); }

// Lattice indices must wrap before hashing, or opposite map edges would get different gradients;
// -1 with period 8 gives 7.
int Wrap(int i, int period) {
  int m = i % period;
  return m < 0 ? m + period : m;
}

// Dot product of the lattice point's gradient with the offset (dx, dy).
float Grad(int ix, int iy, uint32_t seed, float dx, float dy) {
  // 16 evenly spread unit directions.
  static const float kDirs[16][2] = {
      {1.0f, 0.0f},     {0.9239f, 0.3827f},  {0.7071f, 0.7071f},  {0.3827f, 0.9239f},
      {0.0f, 1.0f},     {-0.3827f, 0.9239f}, {-0.7071f, 0.7071f}, {-0.9239f, 0.3827f},
      {-1.0f, 0.0f},    {-0.9239f, -0.3827f}, {-0.7071f, -0.7071f}, {-0.3827f, -0.9239f},
      {0.0f, -1.0f},    {0.3827f, -0.9239f}, {0.7071f, -0.7071f}, {0.9239f, -0.3827f}};
  const float* d = kDirs[Hash(ix, iy, 0, seed) & 15];
  return d[0] * dx + d[1] * dy;
}

}  // namespace

uint32_t Hash(int32_t a, int32_t b, int32_t c, uint32_t seed) {
  uint32_t h = seed * 0x9E3779B9u + 0x7F4A7C15u;
  for (uint32_t v : {static_cast<uint32_t>(a), static_cast<uint32_t>(b), static_cast<uint32_t>(c)}) {
    h ^= v * 0x85EBCA6Bu;
    h = (h << 13 | h >> 19) * 5u + 0xE6546B64u;
  }
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

// The top 24 bits fit a float exactly, so the largest result is 16777215 / 16777216 and never
// rounds up to 1.
float HashUnit(int32_t a, int32_t b, int32_t c, uint32_t seed) {
  return static_cast<float>(Hash(a, b, c, seed) >> 8) * (1.0f / 16777216.0f);
}

uint64_t Rng::next() {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

float Rng::unit() { return static_cast<float>(next() >> 40) * (1.0f / 16777216.0f); }
float Rng::range(float lo, float hi) { return lo + (hi - lo) * unit(); }
// n must be at least 1. The shift leaves 31 bits.
int Rng::below(int n) { return static_cast<int>((next() >> 33) % static_cast<uint64_t>(n)); }

float PeriodicNoise(float x, float y, int period, uint32_t seed) {
  float u = x * static_cast<float>(period) / 256.0f;
  float v = y * static_cast<float>(period) / 256.0f;
  float fu = std::floor(u), fv = std::floor(v);
  int iu = static_cast<int>(fu), iv = static_cast<int>(fv);
  float du = u - fu, dv = v - fv;
  int x0 = Wrap(iu, period), x1 = Wrap(iu + 1, period);
  int y0 = Wrap(iv, period), y1 = Wrap(iv + 1, period);
  float n00 = Grad(x0, y0, seed, du, dv);
  float n10 = Grad(x1, y0, seed, du - 1, dv);
  float n01 = Grad(x0, y1, seed, du, dv - 1);
  float n11 = Grad(x1, y1, seed, du - 1, dv - 1);
  float su = Fade(du), sv = Fade(dv);
  float a = n00 + su * (n10 - n00);
  float b = n01 + su * (n11 - n01);
  // With unit gradients the blend peaks at about 0.7071, so the square root of 2 stretches it to
  // about 1.
  return 1.41421356f * (a + sv * (b - a));
}

float Fbm(float x, float y, int basePeriod, int octaves, float gain, uint32_t seed) {
  float sum = 0, norm = 0, amp = 1;
  for (int k = 0; k < octaves; ++k) {
    // Doubling keeps the periods whole, so the octaves tile too; the seed step gives them
    // different gradients. octaves must be at least 1, or norm stays 0.
    sum += amp * PeriodicNoise(x, y, basePeriod << k, seed + 1013u * k);
    norm += amp;
    amp *= gain;
  }
  return sum / norm;
}

float Ridged(float x, float y, int basePeriod, int octaves, float gain, uint32_t seed) {
  float sum = 0, norm = 0, amp = 1;
  for (int k = 0; k < octaves; ++k) {
    // A noise of 0 gives the full 1 and either sign lowers it, which forms the ridge.
    sum += amp * (1.0f - std::fabs(PeriodicNoise(x, y, basePeriod << k, seed + 7919u * k)));
    norm += amp;
    amp *= gain;
  }
  return sum / norm;
}

}  // namespace mkscene
