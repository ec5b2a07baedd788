// palette.h -- colour science for the scene: OKLab, ramp palettes, the distance shade
// table, nearest-colour search and a median-cut + k-means quantiser.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tools/mkscene/scene.h"

namespace mkscene {

struct Lab {
  float L = 0, a = 0, b = 0;
};

float SrgbToLinear(float v);  // 0..1 encoded -> 0..1 linear light
float LinearToSrgb(float v);
Lab ToOklab(float r, float g, float b);  // encoded sRGB components, 0..255
inline Lab ToOklab(Rgb c) { return ToOklab(c.r, c.g, c.b); }
Rgb FromOklab(Lab lab);  // clipped to the sRGB gamut
float Distance2(const Lab& p, const Lab& q);

// Ramps of kRampLength colours: ramp k holds base colour k at brightness (i + 1) / 32
// for i = 0..31 at palette index 32 k + i. Index 0 is black.
inline constexpr int kRampLength = 32;
std::array<Rgb, kColours> RampPalette(const std::array<Rgb, 8>& bases);

// The palette index of map colour c at shade row r is the colour nearest (in OKLab) to
// palette[c] darkened toward black by r/32; row 0 is the identity. The search keeps
// each column's lightness non-increasing from row to row, so darkening is monotone.
std::array<uint8_t, kShadeRows * kColours> BuildShadeTable(const std::array<Rgb, kColours>& palette);

// Nearest palette entry to an OKLab colour among indices first..255.
class NearestColour {
 public:
  explicit NearestColour(const std::array<Rgb, kColours>& palette, int first = 1);
  int find(const Lab& lab) const;

 private:
  std::array<Lab, kColours> lab_{};
  int first_;
};

// A colour with how often it occurs.
struct WeightedColour {
  Lab lab;
  double weight;
};

// Up to `count` representative colours of `colours`: median cut on the axis of widest
// weighted spread, then k-means refinement. Fewer when there are fewer distinct colours.
std::vector<Lab> Quantise(const std::vector<WeightedColour>& colours, int count);

// A histogram of `pixels`: one entry per occupied bucket of 5 bits a channel, the mean
// colour of its pixels weighted by their count.
std::vector<WeightedColour> Histogram(const std::vector<Rgb>& pixels);

}  // namespace mkscene
