// import.h -- turns PNG height and colour maps into a scene.
#pragma once

#include <string>
#include <vector>

#include "lib/image/png.h"
#include "tools/mkscene/scene.h"

namespace mkscene {

// PNG files to build a scene from; the ceiling pair is optional (both or neither).
// Height maps are 8- or 16-bit grey: the floor map gives the floor altitude (black 0,
// white 255), the ceiling map how far the ceiling hangs below altitude 512 (black: at
// 512, white: at 257), as the scene files store them. Colour maps are RGB (grey is
// taken as RGB; alpha is ignored). Any size; all are resampled to 256 x 256.
struct ImportSources {
  std::string floorHeight, floorColour, ceilingHeight, ceilingColour;
};

// Builds `scene`: a 256-colour palette from the colour maps (colour 0 black), the maps
// quantised to it, the shade table. Without ceiling maps the ceiling is flat at 512.
// False with a message naming the file and the fault.
bool ImportScene(const ImportSources& sources, Scene& scene, std::string& error);

// Resamples `channels`-channel samples of a w x h image to 256 x 256, treating the image
// as repeating (the map does): a tent filter as wide as the scale when shrinking,
// bilinear when enlarging.
std::vector<float> ResampleToMap(const std::vector<float>& samples, int width, int height, int channels);

// A palette for the colours of `pixels`: index 0 black, then up to 191 colours found by
// median cut and k-means, then darker companions of them for the shade table to fall on.
std::array<Rgb, kColours> PaletteFor(const std::vector<Rgb>& pixels);

}  // namespace mkscene
