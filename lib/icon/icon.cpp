// icon.cpp -- the icon as shapes in a unit square, sampled into pixels.
#include "lib/icon/icon.h"

#include <algorithm>
#include <cmath>

namespace icon {

namespace {

struct Colour {
  float r, g, b;
};

struct Rgba {
  float r = 0, g = 0, b = 0, a = 0;  // premultiplied while samples are summed
};

constexpr int kSamples = 4;  // per pixel and axis

// The tile: a rounded square inset by kInset, with corners of radius kCorner.
constexpr float kInset = 0.03f;
constexpr float kCorner = 0.2f;
// The cave mouth: the upper half of an ellipse over a rectangle, its floor from
// kFloorTop to kMouthBottom.
constexpr float kMouthX = 0.5f, kMouthTop = 0.14f, kMouthHalfWidth = 0.36f, kMouthArch = 0.34f;
constexpr float kFloorTop = 0.70f, kMouthBottom = 0.88f;

constexpr Colour kRockTop{112, 106, 100}, kRockBottom{74, 70, 66};
constexpr Colour kDark{14, 16, 24}, kDarkFar{34, 38, 52};
constexpr Colour kEarth{146, 104, 62}, kMoss{72, 104, 50}, kWater{104, 114, 156};
constexpr Colour kBone{232, 222, 196}, kBoneShade{186, 176, 150};

// A spike: a triangle from a base of width `width` centred on x, its tip `length` away:
// hanging from the mouth's ceiling, or standing on the floor at `base`.
struct Spike {
  float x, base, width, length;
  bool hanging;
};

constexpr Spike kSpikes[] = {
    {0.37f, 0, 0.11f, 0.30f, true},      {0.58f, 0, 0.08f, 0.22f, true},
    {0.72f, 0, 0.06f, 0.14f, true},      {0.29f, 0.82f, 0.12f, 0.38f, false},
    {0.68f, 0.82f, 0.09f, 0.26f, false}, {0.80f, 0.82f, 0.05f, 0.13f, false},
};

Colour Mix(Colour a, Colour b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

bool InTile(float x, float y) {
  const float lo = kInset + kCorner, hi = 1 - kInset - kCorner;
  const float dx = std::max({lo - x, 0.0f, x - hi}), dy = std::max({lo - y, 0.0f, y - hi});
  return x >= kInset && x <= 1 - kInset && y >= kInset && y <= 1 - kInset && dx * dx + dy * dy <= kCorner * kCorner;
}

// The height of the mouth's ceiling above x (which lies within the mouth's width).
float Ceiling(float x) {
  const float dx = (x - kMouthX) / kMouthHalfWidth;
  return kMouthTop + kMouthArch * (1 - std::sqrt(std::max(0.0f, 1 - dx * dx)));
}

bool InMouth(float x, float y) {
  return std::fabs(x - kMouthX) <= kMouthHalfWidth && y <= kMouthBottom && y >= Ceiling(x);
}

// The spike's colour at (x, y), lit from the left; false outside it. A hanging spike
// begins a little inside the rock, so that it grows out of it.
bool InSpike(const Spike& s, float x, float y, Colour& colour) {
  const float base = s.hanging ? Ceiling(s.x) - 0.02f : s.base;
  const float along = s.hanging ? y - base : base - y;  // 0 at the base, length at the tip
  if (along < 0 || along > s.length) return false;
  const float half = 0.5f * s.width * (1 - along / s.length);
  if (std::fabs(x - s.x) > half) return false;
  colour = x < s.x ? kBone : kBoneShade;
  return true;
}

Colour Floor(float x, float y) {
  const float wx = (x - 0.44f) / 0.2f, wy = (y - 0.80f) / 0.05f;
  if (wx * wx + wy * wy <= 1) return kWater;
  return x > 0.56f && y > 0.76f ? kMoss : kEarth;
}

// The colour of the point (x, y) of the unit square; false outside the tile.
bool Sample(float x, float y, Colour& colour) {
  if (!InTile(x, y)) return false;
  colour = Mix(kRockTop, kRockBottom, y);
  if (InMouth(x, y)) {
    colour = y >= kFloorTop ? Floor(x, y) : Mix(kDark, kDarkFar, (y - kMouthTop) / (kFloorTop - kMouthTop));
  }
  for (const Spike& s : kSpikes) {
    Colour c;
    if (InSpike(s, x, y, c)) colour = c;
  }
  return true;
}

}  // namespace

std::vector<uint8_t> DrawIcon(int size) {
  std::vector<uint8_t> out(static_cast<size_t>(size) * size * 4);
  const float step = 1.0f / (static_cast<float>(size) * kSamples);
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      Rgba sum;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          Colour c;
          if (!Sample((px * kSamples + sx + 0.5f) * step, (py * kSamples + sy + 0.5f) * step, c)) continue;
          sum.r += c.r;
          sum.g += c.g;
          sum.b += c.b;
          sum.a += 1;
        }
      }
      uint8_t* p = &out[(static_cast<size_t>(py) * size + px) * 4];
      if (sum.a == 0) continue;
      p[0] = static_cast<uint8_t>(std::lround(sum.r / sum.a));
      p[1] = static_cast<uint8_t>(std::lround(sum.g / sum.a));
      p[2] = static_cast<uint8_t>(std::lround(sum.b / sum.a));
      p[3] = static_cast<uint8_t>(std::lround(255 * sum.a / (kSamples * kSamples)));
    }
  }
  return out;
}

}  // namespace icon
