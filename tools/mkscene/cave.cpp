// cave.cpp -- shapes the default cave from tileable noise and bakes its light into colours.
//
// The map is a torus: every field below is built from periodic noise or from wrapped
// neighbourhoods, so nothing changes abruptly where the map repeats.
//
// Shape: a "rockness" field (winding wall lines where a warped noise crosses zero, broken
// by doorways, plus scattered rock masses, roughened) decides where the floor rises and
// the ceiling comes down to meet it. Its threshold is chosen so that about 81% of the
// cells leave the camera altitude in open air. Chamber floors sink and their roofs rise
// with the distance from the walls. Then come the features (stalagmites, stalactites,
// pairs of the two nearly touching, and pillars where floor and ceiling all but meet),
// a slope limit that gives every spike a flared base, and the pools, flat water filling
// the lowest floor basins. A passage is kept open ahead of the starting pose.
//
// Colour: per cell a material (limestone and slate in patches, sediment, moss near the
// water, flowstone on the features, mineral veins, water) picks a palette ramp, and the
// baked light (slope shading from one light direction, darkened in hollows, the roof
// dimmer than the floor) picks the shade within it.
#include "tools/mkscene/cave.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "tools/mkscene/noise.h"
#include "tools/mkscene/palette.h"

namespace mkscene {
namespace {

using Field = std::vector<float>;

constexpr float kOpenTarget = 0.81f;  // share of cells open at the camera altitude
constexpr float kCameraFloorLimit = 149.0f;  // a floor above this cuts into the camera's room
constexpr float kMaxStep = 96.0f;  // largest height step between neighbouring cells

float Smoothstep(float a, float b, float x) {
  float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

float Mix(float a, float b, float t) { return a + (b - a) * t; }

// Shortest signed offset between two coordinates on the 256-cell torus.
float TorusDelta(float d) {
  d = std::fmod(d + 128.0f, 256.0f);
  if (d < 0) d += 256.0f;
  return d - 128.0f;
}

// Separable box blur with wrap-around, run twice (a tent filter of about 2 radius + 1).
Field Blur(const Field& in, int radius) {
  Field a = in, b(in.size());
  float norm = 1.0f / static_cast<float>(2 * radius + 1);
  for (int pass = 0; pass < 2; ++pass) {
    for (int y = 0; y < kMapSide; ++y) {
      float sum = 0;
      for (int k = -radius; k <= radius; ++k) sum += a[Cell(k, y)];
      for (int x = 0; x < kMapSide; ++x) {
        b[Cell(x, y)] = sum * norm;
        sum += a[Cell(x + radius + 1, y)] - a[Cell(x - radius, y)];
      }
    }
    for (int x = 0; x < kMapSide; ++x) {
      float sum = 0;
      for (int k = -radius; k <= radius; ++k) sum += b[Cell(x, k)];
      for (int y = 0; y < kMapSide; ++y) {
        a[Cell(x, y)] = sum * norm;
        sum += b[Cell(x, y + radius + 1)] - b[Cell(x, y - radius)];
      }
    }
  }
  return a;
}

// Widens every spike (a floor rising, or with `up` false a ceiling hanging) until no
// step between neighbouring cells exceeds `limit`: the cells beside a too-sharp tip are
// pulled toward it, which gives stalagmites and stalactites their flared bases and
// bounds the sharpest step of the map, everywhere alike.
void LimitSteps(Field& f, float limit, bool up) {
  for (int pass = 0; pass < 64; ++pass) {
    bool changed = false;
    for (int y = 0; y < kMapSide; ++y) {
      for (int x = 0; x < kMapSide; ++x) {
        float& v = f[Cell(x, y)];
        for (int n : {Cell(x + 1, y), Cell(x - 1, y), Cell(x, y + 1), Cell(x, y - 1)}) {
          float bound = up ? f[n] - limit : f[n] + limit;
          if (up ? v < bound : v > bound) {
            v = bound;
            changed = true;
          }
        }
      }
    }
    if (!changed) break;
  }
}

float Quantile(Field values, float q) {
  size_t k = std::min(values.size() - 1, static_cast<size_t>(q * static_cast<float>(values.size())));
  std::nth_element(values.begin(), values.begin() + static_cast<long>(k), values.end());
  return values[k];
}

enum class Kind { kStalagmite, kStalactite, kPair, kPillar };

struct Feature {
  float x, y, radius, size;
  Kind kind;
};

// 1 in the start passage (ahead of the starting pose, toward -y, and a little behind it).
float StartPassage(float x, float y) {
  float across = std::fabs(TorusDelta(x - kStartColumn));
  float ahead = TorusDelta(static_cast<float>(kStartRow) - y);  // cells in front of the start
  return (1 - Smoothstep(9, 17, across)) * (1 - Smoothstep(100, 130, ahead)) * Smoothstep(-26, -12, ahead);
}

// Everything the shaping passes produce.
struct Shape {
  Field floor, ceiling;  // altitudes
  Field wall;            // 0 open .. 1 inside a wall
  Field floorFlow, ceilingFlow;  // 0..1: how much of the cell is flowstone (features)
  Field water;           // depth of the pool over the cell, 0 where dry
  float waterLevel = 0;
};

class CaveBuilder {
 public:
  explicit CaveBuilder(uint32_t seed) : seed_(seed) {}

  Scene build() {
    makeFields();
    placeFeatures();
    // Raise the wall threshold until the camera altitude is open over the target share.
    Shape shape;
    for (float q = 0.80f; q < 0.97f; q += 0.005f) {
      shape = compose(Quantile(rock_, q));
      if (openShare(shape) >= kOpenTarget) break;
    }
    Scene scene;
    for (int i = 0; i < kMapCells; ++i) {
      scene.floorHeights[i] = static_cast<uint8_t>(std::clamp(std::lround(shape.floor[i]), 0L, 255L));
      scene.ceilingHeights[i] = static_cast<uint8_t>(std::clamp(512L - std::lround(shape.ceiling[i]), 0L, 255L));
    }
    colour(shape, scene);
    scene.palette = RampPalette({Rgb{196, 182, 160}, Rgb{128, 138, 158}, Rgb{170, 136, 100}, Rgb{84, 108, 62},
                                 Rgb{236, 222, 190}, Rgb{72, 200, 196}, Rgb{188, 92, 56}, Rgb{56, 122, 180}});
    scene.shade = BuildShadeTable(scene.palette);
    return scene;
  }

 private:
  uint32_t s(uint32_t k) const { return seed_ * 7919u + k * 104729u; }

  // Fields that do not depend on the wall threshold.
  void makeFields() {
    rock_.assign(kMapCells, 0);
    floorBase_.assign(kMapCells, 0);
    ceilingBase_.assign(kMapCells, 0);
    wallTop_.assign(kMapCells, 0);
    wallBottom_.assign(kMapCells, 0);
    for (int y = 0; y < kMapSide; ++y) {
      for (int x = 0; x < kMapSide; ++x) {
        float fx = static_cast<float>(x), fy = static_cast<float>(y);
        float px = fx + 26.0f * Fbm(fx, fy, 3, 3, 0.5f, s(1));
        float py = fy + 26.0f * Fbm(fx, fy, 3, 3, 0.5f, s(2));
        float lines = 1 - Smoothstep(0.0f, 0.17f, std::fabs(Fbm(px, py, 3, 3, 0.45f, s(3))));
        float doors = Smoothstep(0.05f, 0.28f, Fbm(px, py, 6, 2, 0.5f, s(4)));
        float masses = Smoothstep(0.22f, 0.55f, Fbm(px, py, 2, 4, 0.5f, s(5)));
        float rough = 0.14f * Fbm(fx, fy, 16, 2, 0.5f, s(6));
        float r = std::max(lines * (1 - doors), masses) + rough;
        rock_[Cell(x, y)] = r - 1.5f * StartPassage(fx, fy);
        floorBase_[Cell(x, y)] = 52 + 34 * Fbm(fx, fy, 2, 5, 0.5f, s(7)) + 5 * Fbm(fx, fy, 32, 2, 0.5f, s(8));
        ceilingBase_[Cell(x, y)] = 392 + 55 * Fbm(fx, fy, 2, 5, 0.5f, s(9)) + 9 * Fbm(fx, fy, 24, 2, 0.5f, s(10));
        // Where floor and ceiling meet inside a wall.
        wallTop_[Cell(x, y)] = 253 + 3 * Fbm(fx, fy, 16, 2, 0.5f, s(11));
        wallBottom_[Cell(x, y)] = 259 - 2 * Fbm(fx, fy, 16, 2, 0.5f, s(12));
      }
    }
  }

  void placeFeatures() {
    Rng rng(static_cast<uint64_t>(seed_) * 0x9E3779B97F4A7C15ull + 12345);
    float open = Quantile(rock_, 0.55f);  // features stand well away from the walls
    auto fits = [&](float x, float y, float radius) {
      if (rock_[Cell(static_cast<int>(x), static_cast<int>(y))] > open) return false;
      if (StartPassage(x, y) > 0.05f) return false;
      for (const Feature& f : features_) {
        float dx = TorusDelta(x - f.x), dy = TorusDelta(y - f.y);
        float gap = radius + f.radius + 2.0f;
        if (dx * dx + dy * dy < gap * gap) return false;
      }
      return true;
    };
    for (int attempt = 0; attempt < 6000 && features_.size() < 230; ++attempt) {
      float x = rng.range(0, 256), y = rng.range(0, 256);
      float roll = rng.unit();
      Kind kind = roll < 0.36f ? Kind::kStalagmite : roll < 0.74f ? Kind::kStalactite
                  : roll < 0.9f ? Kind::kPair : Kind::kPillar;
      float radius = kind == Kind::kPillar ? rng.range(4.5f, 8.0f) : rng.range(2.0f, 5.0f);
      if (!fits(x, y, radius)) continue;
      features_.push_back({x, y, radius, rng.range(0.35f, 1.0f), kind});
      // Small spikes gather around the large ones.
      if (kind == Kind::kStalagmite || kind == Kind::kStalactite) {
        int satellites = rng.below(4);
        for (int k = 0; k < satellites; ++k) {
          float angle = rng.range(0, 6.2831853f), dist = radius + rng.range(2.5f, 6.0f);
          float sx = std::fmod(x + dist * std::cos(angle) + 256.0f, 256.0f);
          float sy = std::fmod(y + dist * std::sin(angle) + 256.0f, 256.0f);
          float sr = rng.range(1.3f, 2.6f);
          if (fits(sx, sy, sr)) features_.push_back({sx, sy, sr, rng.range(0.2f, 0.6f), kind});
        }
      }
    }
  }

  Shape compose(float threshold) const {
    Shape sh;
    sh.floor.assign(kMapCells, 0);
    sh.ceiling.assign(kMapCells, 0);
    sh.wall.assign(kMapCells, 0);
    sh.floorFlow.assign(kMapCells, 0);
    sh.ceilingFlow.assign(kMapCells, 0);
    sh.water.assign(kMapCells, 0);
    Field vault(kMapCells);
    for (int i = 0; i < kMapCells; ++i) {
      sh.wall[i] = Smoothstep(threshold - 0.15f, threshold + 0.02f, rock_[i]);
      vault[i] = Smoothstep(threshold - 0.4f, threshold + 0.02f, rock_[i]);  // roofs curve down early
    }
    Field nearWall = Blur(sh.wall, 9);
    for (int y = 0; y < kMapSide; ++y) {
      for (int x = 0; x < kMapSide; ++x) {
        int i = Cell(x, y);
        float depth = 1 - std::min(1.0f, 2.2f * nearWall[i]);  // 1 in the middle of a chamber
        float f = floorBase_[i] - 24 * depth * depth;
        float c = ceilingBase_[i] + 48 * depth * depth;
        sh.floor[i] = Mix(f, wallTop_[i], std::pow(sh.wall[i], 0.8f));
        sh.ceiling[i] = Mix(c, wallBottom_[i], std::pow(vault[i], 0.6f));
      }
    }
    for (const Feature& ft : features_) applyFeature(ft, sh);
    for (int i = 0; i < kMapCells; ++i) {
      sh.floor[i] = std::clamp(sh.floor[i], 0.0f, 255.0f);
      sh.ceiling[i] = std::clamp(sh.ceiling[i], 257.0f, 512.0f);
    }
    // Rounded to whole units later, steps stay within kMaxStep.
    LimitSteps(sh.floor, kMaxStep - 0.5f, true);
    LimitSteps(sh.ceiling, kMaxStep - 0.5f, false);
    // Pools: the lowest floors of the open cave fill with water up to one level.
    Field openFloors;
    for (int i = 0; i < kMapCells; ++i) if (sh.wall[i] < 0.05f) openFloors.push_back(sh.floor[i]);
    sh.waterLevel = std::round(Quantile(openFloors, 0.045f));
    for (int i = 0; i < kMapCells; ++i) {
      if (sh.floor[i] < sh.waterLevel && sh.wall[i] < 0.5f) {
        sh.water[i] = sh.waterLevel - sh.floor[i];
        sh.floor[i] = sh.waterLevel;
      }
    }
    return sh;
  }

  static void applyFeature(const Feature& ft, Shape& sh) {
    int r = static_cast<int>(std::ceil(ft.radius));
    int cx = static_cast<int>(ft.x), cy = static_cast<int>(ft.y);
    int centre = Cell(cx, cy);
    float gap = sh.ceiling[centre] - sh.floor[centre];
    for (int dy = -r; dy <= r; ++dy) {
      for (int dx = -r; dx <= r; ++dx) {
        float ox = static_cast<float>(cx + dx) + 0.5f - ft.x, oy = static_cast<float>(cy + dy) + 0.5f - ft.y;
        float u = std::sqrt(ox * ox + oy * oy) / ft.radius;
        if (u >= 1) continue;
        int i = Cell(cx + dx, cy + dy);
        switch (ft.kind) {
          case Kind::kStalagmite: {
            float p = std::pow(1 - u, 1.8f);
            sh.floor[i] += std::min(gap * 0.55f, 140.0f * ft.size) * p;
            sh.floorFlow[i] = std::max(sh.floorFlow[i], std::pow(1 - u, 0.6f));
            break;
          }
          case Kind::kStalactite: {
            float p = std::pow(1 - u, 1.6f);
            sh.ceiling[i] -= std::min(gap * 0.55f, 150.0f * ft.size) * p;
            sh.ceilingFlow[i] = std::max(sh.ceilingFlow[i], std::pow(1 - u, 0.6f));
            break;
          }
          case Kind::kPair: {
            // Two spikes whose tips nearly touch halfway up.
            float reach = 0.5f * gap - 7.0f;
            sh.floor[i] += reach * std::pow(1 - u, 2.2f);
            sh.ceiling[i] -= reach * std::pow(1 - u, 2.0f);
            sh.floorFlow[i] = std::max(sh.floorFlow[i], std::pow(1 - u, 0.5f));
            sh.ceilingFlow[i] = std::max(sh.ceilingFlow[i], std::pow(1 - u, 0.5f));
            break;
          }
          case Kind::kPillar: {
            // A column with a flared foot and head; floor and ceiling all but meet in it.
            float q = u < 0.35f ? 1.0f : std::pow(1 - (u - 0.35f) / 0.65f, 2.0f);
            sh.floor[i] = Mix(sh.floor[i], 249.0f, q);
            sh.ceiling[i] = Mix(sh.ceiling[i], 261.0f, q);
            sh.floorFlow[i] = std::max(sh.floorFlow[i], std::sqrt(q));
            sh.ceilingFlow[i] = std::max(sh.ceilingFlow[i], std::sqrt(q));
            break;
          }
        }
      }
    }
  }

  static float openShare(const Shape& sh) {
    int open = 0;
    for (int i = 0; i < kMapCells; ++i) {
      open += std::lround(sh.floor[i]) <= kCameraFloorLimit && std::lround(sh.ceiling[i]) > kCameraAltitude + 15;
    }
    return static_cast<float>(open) / kMapCells;
  }

  // Picks each cell's material and baked light, floor and ceiling.
  void colour(const Shape& sh, Scene& scene) const {
    Field floorAlt(kMapCells), ceilingAlt(kMapCells);
    for (int i = 0; i < kMapCells; ++i) {
      floorAlt[i] = scene.floorHeights[i];
      ceilingAlt[i] = 512.0f - scene.ceilingHeights[i];
    }
    Field floorMean = Blur(floorAlt, 5), ceilingMean = Blur(ceilingAlt, 5);
    // Normals come from slightly smoothed heights: a wall face then shades evenly, and
    // the cells where floor and ceiling meet inside a wall shade like the face around
    // them instead of like flat ground (which would draw a line along every wall).
    Field floorSmooth = Blur(floorAlt, 1), ceilingSmooth = Blur(ceilingAlt, 1);
    // Light falls from high up toward +y and -x; one cell spans about 6 height units.
    const float lx = -0.32f, ly = 0.52f, lz = 0.79f, cellUnits = 6.0f;
    for (int y = 0; y < kMapSide; ++y) {
      for (int x = 0; x < kMapSide; ++x) {
        int i = Cell(x, y);
        float fx = static_cast<float>(x), fy = static_cast<float>(y);
        float jitter = HashUnit(x, y, 1, s(20)) - 0.5f;
        float grain = 0.04f * Fbm(fx, fy, 32, 2, 0.5f, s(21)) + 0.02f * (HashUnit(x, y, 2, s(20)) - 0.5f);

        // Floor.
        {
          float gx = 0.5f * (floorSmooth[Cell(x + 1, y)] - floorSmooth[Cell(x - 1, y)]) / cellUnits;
          float gy = 0.5f * (floorSmooth[Cell(x, y + 1)] - floorSmooth[Cell(x, y - 1)]) / cellUnits;
          float inv = 1.0f / std::sqrt(gx * gx + gy * gy + 1);
          float nx = -gx * inv, ny = -gy * inv, nz = inv;
          float slope = 1 - nz;
          float diffuse = std::max(0.0f, nx * lx + ny * ly + nz * lz);
          float hollow = std::clamp((floorMean[i] - floorAlt[i]) / 40.0f, -0.5f, 1.0f);
          float light = (0.26f + 0.74f * diffuse) * (1 - 0.45f * std::max(hollow, 0.0f) + 0.12f * std::max(-hollow, 0.0f));
          light *= 0.82f + 0.18f * floorAlt[i] / 255.0f;
          Material m;
          if (sh.water[i] > 0) {
            m = kWater;
            light = 0.72f - std::min(0.35f, 0.016f * sh.water[i]) + 0.06f * Fbm(fx, fy, 32, 2, 0.5f, s(22));
          } else {
            m = surfaceMaterial(x, y, slope, sh.floorFlow[i], sh.wall[i], floorAlt[i], sh.waterLevel, jitter, 0);
            light += grain;
          }
          scene.floorColours[i] = Shade(m, light, jitter);
        }
        // Ceiling, seen from below, lit by the same light turned upward; darker overall.
        {
          float gx = 0.5f * (ceilingSmooth[Cell(x + 1, y)] - ceilingSmooth[Cell(x - 1, y)]) / cellUnits;
          float gy = 0.5f * (ceilingSmooth[Cell(x, y + 1)] - ceilingSmooth[Cell(x, y - 1)]) / cellUnits;
          float inv = 1.0f / std::sqrt(gx * gx + gy * gy + 1);
          float nx = gx * inv, ny = gy * inv, nz = -inv;
          float slope = 1 - inv;
          float diffuse = std::max(0.0f, nx * lx + ny * ly - nz * lz);
          float recess = std::clamp((ceilingAlt[i] - ceilingMean[i]) / 40.0f, -0.5f, 1.0f);
          float light = (0.24f + 0.76f * diffuse) * (1 - 0.5f * std::max(recess, 0.0f) + 0.1f * std::max(-recess, 0.0f));
          light = Mix(0.52f, 0.85f, Smoothstep(0.2f, 0.6f, slope)) * light + grain;  // roofs dim, walls match the floor's
          Material m = surfaceMaterial(x, y, slope, sh.ceilingFlow[i], sh.wall[i], ceilingAlt[i], -1000, jitter, 1);
          scene.ceilingColours[i] = Shade(m, light, jitter);
        }
      }
    }
  }

  // Material of a floor (side 0) or ceiling (side 1) cell. Walls are single-coloured
  // columns on screen, so rock materials change with position, in patches, never with
  // a cell's own altitude (that would stripe every wall).
  Material surfaceMaterial(int x, int y, float slope, float flow, float wall, float altitude, float waterLevel,
                           float jitter, uint32_t side) const {
    float fx = static_cast<float>(x), fy = static_cast<float>(y);
    if (flow > 0.4f + 0.3f * jitter) return kFlowstone;
    float vein = Ridged(fx + 9 * Fbm(fx, fy, 8, 2, 0.5f, s(30 + side)), fy, 5, 2, 0.45f, s(32 + side));
    if (vein > 0.962f - 0.01f * jitter && (slope > 0.1f || wall > 0.3f)) {
      return Fbm(fx, fy, 3, 2, 0.5f, s(34 + side)) > 0.0f ? kCrystal : kIron;
    }
    float patch = Fbm(fx, fy, 3, 3, 0.5f, s(38)) + 0.04f * jitter;
    if (side == 0 && slope < 0.16f + 0.06f * jitter) {
      float damp = Fbm(fx, fy, 8, 3, 0.5f, s(36));
      if (altitude < waterLevel + 8 + 30 * damp && damp > 0.05f + 0.3f * jitter) return kMoss;
      if (patch > 0.28f) return kLimestone;
      if (patch < -0.32f) return kSlate;
      return kSediment;
    }
    return patch > 0.05f ? kSlate : kLimestone;
  }

  static uint8_t Shade(Material m, float light, float jitter) {
    int level = static_cast<int>(std::lround(light * kRampLength - 1 + 0.4f * jitter));
    level = std::clamp(level, 1, kRampLength - 1);
    return static_cast<uint8_t>(m * kRampLength + level);
  }

  uint32_t seed_;
  Field rock_, floorBase_, ceilingBase_, wallTop_, wallBottom_;
  std::vector<Feature> features_;
};

}  // namespace

Scene GenerateCave(uint32_t seed) { return CaveBuilder(seed).build(); }

}  // namespace mkscene
