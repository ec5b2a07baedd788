// palette.cpp -- OKLab conversion, ramps, the shade table and the colour quantiser.
#include "tools/mkscene/palette.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mkscene {
namespace {

// Converts colours between 8-bit sRGB and OKLab, and picks nearest colours by plain squared
// distance in OKLab. Two groups of code build on that: BuildShadeTable and NearestColour search a
// finished palette, while Histogram and Quantise reduce many pixels to a few representative
// colours, the buckets of the first serving as input to the second. FromOklab clips colours that
// sRGB can't show. Nothing is shared between calls, apart from the converted palette that a
// NearestColour keeps.
uint8_t ToByte(float v01) { return static_cast<uint8_t>(std::lround(std::clamp(v01, 0.0f, 1.0f) * 255.0f)); }

}  // namespace

float SrgbToLinear(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }

float LinearToSrgb(float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

// Channels run 0..255 but may be fractional, so darkened colours and bucket means come in without
// rounding.
Lab ToOklab(float r8, float g8, float b8) {
  float r = SrgbToLinear(r8 / 255.0f), g = SrgbToLinear(g8 / 255.0f), b = SrgbToLinear(b8 / 255.0f);
  float l = std::cbrt(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
  float m = std::cbrt(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
  float s = std::cbrt(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
  return {0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
          1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
          0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
}

Rgb FromOklab(Lab c) {
  float l = c.L + 0.3963377774f * c.a + 0.2158037573f * c.b;
  float m = c.L - 0.1055613458f * c.a - 0.0638541728f * c.b;
  float s = c.L - 0.0894841775f * c.a - 1.2914855480f * c.b;
  l = l * l * l;
  m = m * m * m;
  s = s * s * s;
  float r = 4.0767416621f * l - 3.3077115913f * m + 0.2309699292f * s;
  float g = -1.2684380046f * l + 2.6097574011f * m - 0.3413193965f * s;
  float b = -0.0041960863f * l - 0.7034186147f * m + 1.7076147010f * s;
  return {ToByte(LinearToSrgb(r)), ToByte(LinearToSrgb(g)), ToByte(LinearToSrgb(b))};
}

float Distance2(const Lab& p, const Lab& q) {
  float dl = p.L - q.L, da = p.a - q.a, db = p.b - q.b;
  return dl * dl + da * da + db * db;
}

std::array<Rgb, kColours> RampPalette(const std::array<Rgb, 8>& bases) {
  std::array<Rgb, kColours> palette{};
  for (int k = 0; k < 8; ++k) {
    for (int i = 0; i < kRampLength; ++i) {
      // i + 1 makes the last entry of a ramp the base itself: with 32 steps, a base channel of 200
      // becomes 6 at i = 0, 100 at i = 15 and 200 at i = 31.
      float t = static_cast<float>(i + 1) / kRampLength;
      const Rgb& c = bases[k];
      palette[k * kRampLength + i] = {ToByte(c.r * t / 255.0f), ToByte(c.g * t / 255.0f), ToByte(c.b * t / 255.0f)};
    }
  }
  palette[0] = {0, 0, 0};
  return palette;
}

// Entry r * kColours + c holds the palette index that stands for colour c scaled by 1 - r /
// kShadeRows. With 32 rows, row 8 turns a channel of 200 into a target of 150, and the last row
// still aims at 1/32 of the colour.
std::array<uint8_t, kShadeRows * kColours> BuildShadeTable(const std::array<Rgb, kColours>& palette) {
  std::array<Lab, kColours> lab;
  for (int c = 0; c < kColours; ++c) lab[c] = ToOklab(palette[c]);
  std::array<uint8_t, kShadeRows * kColours> shade{};
  for (int c = 0; c < kColours; ++c) {
    // Row 0 is the identity, even for a colour that occurs twice in the palette, where a search
    // could return the other index.
    shade[c] = static_cast<uint8_t>(c);
    float ceiling = lab[c].L;  // lightness may not rise from one row to the next
    for (int r = 1; r < kShadeRows; ++r) {
      float f = 1.0f - static_cast<float>(r) / kShadeRows;
      Lab target = ToOklab(palette[c].r * f, palette[c].g * f, palette[c].b * f);
      int best = 0;
      float bestD = std::numeric_limits<float>::max();
      for (int j = 0; j < kColours; ++j) {
        if (lab[j].L > ceiling + 1e-6f) continue;
        float d = Distance2(target, lab[j]);
        if (d < bestD) {
          bestD = d;
          best = j;
        }
      }
      // Black is darker than everything, so some colour always qualifies unless index 0
      // is not black; then fall back to the darkest entry.
      if (bestD == std::numeric_limits<float>::max()) {
        for (int j = 0; j < kColours; ++j) if (lab[j].L < lab[best].L) best = j;
      }
      shade[r * kColours + c] = static_cast<uint8_t>(best);
      // min keeps the slack of 1e-6 from adding up: an entry a hair lighter than the limit may be
      // chosen, but it can't raise the limit for later rows.
      ceiling = std::min(ceiling, lab[best].L);
    }
  }
  return shade;
}

NearestColour::NearestColour(const std::array<Rgb, kColours>& palette, int first) : first_(first) {
  // Entries before first are converted too, so positions in lab_ are palette indices.
  for (int c = 0; c < kColours; ++c) lab_[c] = ToOklab(palette[c]);
}

int NearestColour::find(const Lab& lab) const {
  int best = first_;
  float bestD = std::numeric_limits<float>::max();
  for (int j = first_; j < kColours; ++j) {
    float d = Distance2(lab, lab_[j]);
    if (d < bestD) {
      bestD = d;
      best = j;
    }
  }
  return best;
}

std::vector<WeightedColour> Histogram(const std::vector<Rgb>& pixels) {
  // Bucket at 5 bits a channel; each bucket keeps the mean of the colours that fell in it.
  struct Sum {
    double r = 0, g = 0, b = 0, n = 0;
  };
  std::vector<Sum> buckets(32768);
  for (const Rgb& p : pixels) {
    // The top five bits of each channel form a 15-bit index, hence 32768 buckets: (200, 100, 50)
    // becomes 25, 12, 6 and lands in 25 * 1024 + 12 * 32 + 6 = 25990.
    Sum& s = buckets[(p.r >> 3) << 10 | (p.g >> 3) << 5 | (p.b >> 3)];
    s.r += p.r;
    s.g += p.g;
    s.b += p.b;
    s.n += 1;
  }
  std::vector<WeightedColour> out;
  // Walking the buckets in index order makes the output independent of the order of the pixels.
  for (const Sum& s : buckets) {
    if (s.n > 0) {
      out.push_back({ToOklab(static_cast<float>(s.r / s.n), static_cast<float>(s.g / s.n),
                             static_cast<float>(s.b / s.n)),
                     s.n});
    }
  }
  return out;
}

// Returns at most count centres, and fewer when no box has differing colours left to split. The
// k-means part moves the centres but keeps their number.
std::vector<Lab> Quantise(const std::vector<WeightedColour>& colours, int count) {
  std::vector<Lab> centres;
  if (colours.empty() || count <= 0) return centres;

  // Median cut: repeatedly split the box with the largest weighted squared error along
  // its widest axis at the weighted median.
  struct Box {
    std::vector<int> members;
    double error = 0;
    int axis = 0;
  };
  auto axisOf = [](const Lab& c, int axis) { return axis == 0 ? c.L : axis == 1 ? c.a : c.b; };
  auto measure = [&](Box& box) {
    double w = 0, mean[3] = {0, 0, 0};
    for (int i : box.members) {
      w += colours[i].weight;
      for (int k = 0; k < 3; ++k) mean[k] += colours[i].weight * axisOf(colours[i].lab, k);
    }
    double var[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) mean[k] /= w;
    for (int i : box.members) {
      for (int k = 0; k < 3; ++k) {
        double d = axisOf(colours[i].lab, k) - mean[k];
        var[k] += colours[i].weight * d * d;
      }
    }
    box.axis = static_cast<int>(std::max_element(var, var + 3) - var);
    // The error is a weighted sum, not a mean, so common colours draw more splits: L 0.2 with
    // weight 1 and L 0.6 with weight 3 have mean 0.5 and error 0.09 + 3 * 0.01 = 0.12. A single
    // member gets -1 and is never split.
    box.error = box.members.size() > 1 ? var[0] + var[1] + var[2] : -1.0;
  };
  std::vector<Box> boxes(1);
  for (int i = 0; i < static_cast<int>(colours.size()); ++i) boxes[0].members.push_back(i);
  measure(boxes[0]);
  while (static_cast<int>(boxes.size()) < count) {
    auto widest = std::max_element(boxes.begin(), boxes.end(),
                                   [](const Box& p, const Box& q) { return p.error < q.error; });
    if (widest->error <= 0) break;
    Box& box = *widest;
    int axis = box.axis;
    std::sort(box.members.begin(), box.members.end(),
              [&](int p, int q) { return axisOf(colours[p].lab, axis) < axisOf(colours[q].lab, axis); });
    double total = 0;
    for (int i : box.members) total += colours[i].weight;
    double run = 0;
    size_t cut = 1;
    // cut stays within 1 .. size - 1, so neither half is empty: weights 5, 1, 1, 1 are cut after
    // the first, and 1, 1, 1, 5 after the third.
    for (; cut < box.members.size() - 1; ++cut) {
      run += colours[box.members[cut - 1]].weight;
      if (run >= total / 2) break;
    }
    Box other;
    other.members.assign(box.members.begin() + static_cast<long>(cut), box.members.end());
    box.members.resize(cut);
    // Must come before the push_back, which may move the boxes and leave the reference box
    // dangling.
    measure(box);
    measure(other);
    boxes.push_back(std::move(other));
  }
  for (const Box& box : boxes) {
    double w = 0, L = 0, a = 0, b = 0;
    for (int i : box.members) {
      w += colours[i].weight;
      L += colours[i].weight * colours[i].lab.L;
      a += colours[i].weight * colours[i].lab.a;
      b += colours[i].weight * colours[i].lab.b;
    }
    centres.push_back({static_cast<float>(L / w), static_cast<float>(a / w), static_cast<float>(b / w)});
  }

  // k-means (Lloyd) refinement from the median-cut centres.
  std::vector<int> owner(colours.size(), -1);
  for (int iteration = 0; iteration < 12; ++iteration) {
    bool changed = false;
    for (size_t i = 0; i < colours.size(); ++i) {
      int best = 0;
      float bestD = std::numeric_limits<float>::max();
      for (size_t k = 0; k < centres.size(); ++k) {
        float d = Distance2(colours[i].lab, centres[k]);
        if (d < bestD) {
          bestD = d;
          best = static_cast<int>(k);
        }
      }
      if (owner[i] != best) {
        owner[i] = best;
        changed = true;
      }
    }
    if (!changed) break;
    std::vector<double> sums(centres.size() * 4, 0.0);
    for (size_t i = 0; i < colours.size(); ++i) {
      double* s = &sums[owner[i] * 4];
      s[0] += colours[i].weight * colours[i].lab.L;
      s[1] += colours[i].weight * colours[i].lab.a;
      s[2] += colours[i].weight * colours[i].lab.b;
      s[3] += colours[i].weight;
    }
    for (size_t k = 0; k < centres.size(); ++k) {
      const double* s = &sums[k * 4];
      // A centre that owns nothing stays where it was, which avoids a division by zero.
      if (s[3] > 0) centres[k] = {static_cast<float>(s[0] / s[3]), static_cast<float>(s[1] / s[3]),
                                  static_cast<float>(s[2] / s[3])};
    }
  }
  return centres;
}

}  // namespace mkscene
