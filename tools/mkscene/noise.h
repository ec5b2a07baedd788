// noise.h -- seeded hashing, a small random generator and noise that tiles the 256-cell map.
//
// Every noise here is periodic over the map: sampled at cell coordinates (x, y) it has
// the same value at (x + 256, y) and (x, y + 256), so fields built from it have no seam
// where the map repeats.
#pragma once

#include <cstdint>

namespace mkscene {

// Well-mixed 32-bit hash of three integers and a seed.
uint32_t Hash(int32_t a, int32_t b, int32_t c, uint32_t seed);
// The same hash as a float in [0, 1).
float HashUnit(int32_t a, int32_t b, int32_t c, uint32_t seed);

// splitmix64: small, fast, reproducible on every platform.
struct Rng {
  uint64_t state;
  explicit Rng(uint64_t seed) : state(seed) {}
  uint64_t next();
  float unit();                       // [0, 1)
  float range(float lo, float hi);    // [lo, hi)
  int below(int n);                   // 0 .. n-1
};

// Gradient noise with `period` lattice cells across the map (period divides nothing in
// particular; any period >= 1 tiles). About -1..1, zero at the lattice points.
float PeriodicNoise(float x, float y, int period, uint32_t seed);

// Fractal sum of PeriodicNoise over `octaves`, octave k at period basePeriod << k with
// amplitude gain^k, normalised to about -1..1.
float Fbm(float x, float y, int basePeriod, int octaves, float gain, uint32_t seed);

// Ridged fractal: 1 - |noise| summed over octaves, normalised to 0..1; the ridge lines
// (value near 1) follow the zero lines of the noise, winding and branching.
float Ridged(float x, float y, int basePeriod, int octaves, float gain, uint32_t seed);

}  // namespace mkscene
