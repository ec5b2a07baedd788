// import.cpp -- PNG maps to scene tables: loading, resampling, palette and quantisation.
#include "tools/mkscene/import.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "tools/mkscene/palette.h"

namespace mkscene {
namespace {

// Builds a scene from PNG maps. Each image is scaled to 0..255 floats and resampled to the map
// size by ResampleToMap, which applies the weights of MakeTaps along x and then y. ImportScene
// loads the maps first, since PaletteFor needs the floor and ceiling colours together; the shade
// table and the nearest-colour search depend on the finished palette, so the colour indices come
// last. Errors come back as false with a message, and the scene may by then be partly filled.
constexpr int kMapColours = 191;  // palette entries for the maps' own colours

// One axis of the resampler: for every output position the source indices and weights.
struct Taps {
  std::vector<std::vector<std::pair<int, float>>> at;
};

// Output cell o is centred at (o + 0.5) * scale - 0.5 in source samples, which lines up the whole
// extents of the two grids. For a source of 512, scale and halfWidth are 2 and cell 0 is centred
// at 0.5: samples -1, 0, 1, 2 weigh 0.25, 0.75, 0.75, 0.25, then are divided by their total of 2.
// source must be at least 1.
Taps MakeTaps(int source) {
  Taps taps;
  taps.at.resize(kMapSide);
  float scale = static_cast<float>(source) / kMapSide;
  // Never below 1, so when enlarging the tent still reaches a sample and total can't be zero.
  float halfWidth = std::max(1.0f, scale);
  for (int o = 0; o < kMapSide; ++o) {
    float centre = (static_cast<float>(o) + 0.5f) * scale - 0.5f;
    int first = static_cast<int>(std::floor(centre - halfWidth)), last = static_cast<int>(std::ceil(centre + halfWidth));
    float total = 0;
    for (int i = first; i <= last; ++i) {
      float w = 1 - std::fabs(static_cast<float>(i) - centre) / halfWidth;
      if (w <= 0) continue;
      // % keeps the sign in C++, so negatives need the second step: -1 of 512 becomes 511, the far
      // edge.
      int wrapped = ((i % source) + source) % source;
      taps.at[o].push_back({wrapped, w});
      total += w;
    }
    for (auto& tap : taps.at[o]) tap.second /= total;
  }
  return taps;
}

const char* Layout(int channels) {
  static const char* kNames[] = {"grey", "grey with alpha", "RGB", "RGB with alpha"};
  return kNames[channels - 1];
}

// A height map as 256 x 256 bytes.
bool LoadHeights(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
  image::Image img;
  if (!image::ReadPng(path, img, error)) return false;
  if (img.channels > 2) {
    error = path + ": a height map must be greyscale (8 or 16 bits), this image is " + Layout(img.channels);
    return false;
  }
  std::vector<float> grey(static_cast<size_t>(img.width) * img.height);
  // Scaled in float and rounded only after resampling, so the finer steps of a 16-bit map still
  // count in the filtered averages.
  float scale = 255.0f / static_cast<float>(img.maxValue());
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) grey[static_cast<size_t>(y) * img.width + x] = img.at(x, y, 0) * scale;
  std::vector<float> map = ResampleToMap(grey, img.width, img.height, 1);
  out.resize(kMapCells);
  for (int i = 0; i < kMapCells; ++i) out[i] = static_cast<uint8_t>(std::clamp(std::lround(map[i]), 0L, 255L));
  return true;
}

// A colour map as 256 x 256 RGB colours.
bool LoadColours(const std::string& path, std::vector<Rgb>& out, std::string& error) {
  image::Image img;
  if (!image::ReadPng(path, img, error)) return false;
  std::vector<float> rgb(static_cast<size_t>(img.width) * img.height * 3);
  float scale = 255.0f / static_cast<float>(img.maxValue());
  // With one or two channels there is only one of colour, the second being alpha, so channel 0
  // fills all three.
  bool grey = img.channels <= 2;
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      for (int k = 0; k < 3; ++k) {
        rgb[(static_cast<size_t>(y) * img.width + x) * 3 + k] = img.at(x, y, grey ? 0 : k) * scale;
      }
    }
  }
  std::vector<float> map = ResampleToMap(rgb, img.width, img.height, 3);
  out.resize(kMapCells);
  auto byte = [](float v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
  for (int i = 0; i < kMapCells; ++i) out[i] = {byte(map[3 * i]), byte(map[3 * i + 1]), byte(map[3 * i + 2])};
  return true;
}

}  // namespace

std::vector<float> ResampleToMap(const std::vector<float>& samples, int width, int height, int channels) {
  // Two one-dimensional passes give the same result as one two-dimensional tent with far fewer
  // products. samples must hold width * height * channels values, channels interleaved.
  Taps across = MakeTaps(width), down = MakeTaps(height);
  // Rows first: width -> 256 for every source row; then columns: height -> 256.
  std::vector<float> rows(static_cast<size_t>(height) * kMapSide * channels, 0.0f);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < kMapSide; ++x)
      for (const auto& [src, w] : across.at[x])
        for (int k = 0; k < channels; ++k)
          rows[(static_cast<size_t>(y) * kMapSide + x) * channels + k] +=
              w * samples[(static_cast<size_t>(y) * width + src) * channels + k];
  std::vector<float> out(static_cast<size_t>(kMapCells) * channels, 0.0f);
  for (int y = 0; y < kMapSide; ++y)
    for (const auto& [src, w] : down.at[y])
      for (int x = 0; x < kMapSide; ++x)
        for (int k = 0; k < channels; ++k)
          out[(static_cast<size_t>(y) * kMapSide + x) * channels + k] +=
              w * rows[(static_cast<size_t>(src) * kMapSide + x) * channels + k];
  return out;
}

std::array<Rgb, kColours> PaletteFor(const std::vector<Rgb>& pixels) {
  std::vector<WeightedColour> histogram = Histogram(pixels);
  std::vector<Lab> own = Quantise(histogram, kMapColours);
  // How much of the maps each colour stands for.
  std::vector<double> weight(own.size(), 0.0);
  // Adds up the pixels nearest to each own colour, so that the companions of common colours pull
  // harder in the second Quantise.
  for (const WeightedColour& h : histogram) {
    size_t best = 0;
    for (size_t k = 1; k < own.size(); ++k)
      if (Distance2(h.lab, own[k]) < Distance2(h.lab, own[best])) best = k;
    weight[best] += h.weight;
  }
  // Darker companions: each colour darkened along the way to black, for distance shading.
  std::vector<WeightedColour> darker;
  for (size_t k = 0; k < own.size(); ++k) {
    Rgb c = FromOklab(own[k]);
    for (float f : {0.8f, 0.64f, 0.5f, 0.38f, 0.27f, 0.18f, 0.1f, 0.04f}) {
      darker.push_back({ToOklab(c.r * f, c.g * f, c.b * f), weight[k]});
    }
  }
  // Takes the room that is left: with 191 own colours there are 256 - 1 - 191 = 64 places for 8 *
  // 191 = 1528 darkened candidates.
  std::vector<Lab> dark = Quantise(darker, kColours - 1 - static_cast<int>(own.size()));

  // Grouped by hue, greys first, each group dark to light: a palette a person can read.
  auto order = [](std::vector<Lab>& colours) {
    auto key = [](const Lab& c) {
      float chroma = std::sqrt(c.a * c.a + c.b * c.b);
      // An angle of pi comes out as 12, which % 12 folds back into group 0. Near-greys get -1
      // because their hue angle means little.
      int hue = chroma < 0.03f ? -1 : static_cast<int>((std::atan2(c.b, c.a) + 3.14159265f) / 6.2831853f * 12) % 12;
      return std::pair{hue, c.L};
    };
    std::sort(colours.begin(), colours.end(), [&](const Lab& p, const Lab& q) { return key(p) < key(q); });
  };
  // Sorted only now, because weight[k] was matched to own[k] by position.
  order(own);
  order(dark);
  std::array<Rgb, kColours> palette{};
  int n = 1;
  for (const Lab& c : own) palette[n++] = FromOklab(c);
  for (const Lab& c : dark) palette[n++] = FromOklab(c);
  // Too few distinct colours to fill the palette: the rest is a grey ramp.
  for (int k = n; k < kColours; ++k) {
    // Stays short of white: with n = 28 the ramp runs from 255 * 1 / 229 = 1 to 255 * 228 / 229 =
    // 253.
    auto g = static_cast<uint8_t>(255 * (k - n + 1) / (kColours - n + 1));
    palette[k] = {g, g, g};
  }
  return palette;
}

bool ImportScene(const ImportSources& src, Scene& scene, std::string& error) {
  if (src.floorHeight.empty() || src.floorColour.empty()) {
    error = "both a floor height map and a floor colour map are needed";
    return false;
  }
  if (src.ceilingHeight.empty() != src.ceilingColour.empty()) {
    error = "a ceiling height map and a ceiling colour map go together: give both or neither";
    return false;
  }
  bool ceiling = !src.ceilingHeight.empty();
  std::vector<Rgb> floorRgb, ceilingRgb;
  if (!LoadHeights(src.floorHeight, scene.floorHeights, error) || !LoadColours(src.floorColour, floorRgb, error))
    return false;
  if (ceiling) {
    if (!LoadHeights(src.ceilingHeight, scene.ceilingHeights, error) ||
        !LoadColours(src.ceilingColour, ceilingRgb, error))
      return false;
  } else {
    scene.ceilingHeights.assign(kMapCells, 0);  // altitude 512 everywhere
  }

  std::vector<Rgb> all = floorRgb;
  all.insert(all.end(), ceilingRgb.begin(), ceilingRgb.end());
  scene.palette = PaletteFor(all);
  scene.shade = BuildShadeTable(scene.palette);

  NearestColour nearest(scene.palette, 1);  // maps never use colour 0, the renderer's "nothing"
  // Quantise through a cache keyed by the exact colour.
  std::unordered_map<uint32_t, uint8_t> cache;
  // find scans the palette on each call, so the cache makes each distinct colour cost one search.
  // The 0 is a placeholder, replaced at once when the key is new.
  auto index = [&](Rgb c) {
    auto [it, added] = cache.try_emplace(static_cast<uint32_t>(c.r << 16 | c.g << 8 | c.b), 0);
    if (added) it->second = static_cast<uint8_t>(nearest.find(ToOklab(c)));
    return it->second;
  };
  for (int i = 0; i < kMapCells; ++i) scene.floorColours[i] = index(floorRgb[i]);
  if (ceiling) {
    for (int i = 0; i < kMapCells; ++i) scene.ceilingColours[i] = index(ceilingRgb[i]);
  } else {
    // This fixed dark grey need not be in the palette; the cells get the entry nearest to it.
    scene.ceilingColours.assign(kMapCells, index(Rgb{46, 44, 42}));
  }
  return true;
}

}  // namespace mkscene
