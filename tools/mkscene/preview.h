// preview.h -- a picture of a scene's maps and palette, to see a cave before flying it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/mkscene/scene.h"

namespace mkscene {

// An RGB picture, 3 bytes a pixel, rows top to bottom.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// Two rows of three labelled 256 x 256 panels: floor colours, floor heights, the palette
// (16 x 16 swatches); ceiling colours, ceiling depth, the shade table (one column per
// colour, one band per shade row). The height panels show the map bytes as grey: the
// floor brighter where it is higher, the ceiling brighter where it hangs lower, so rock
// is bright in both. Cell (0, 0) is at the top left of each map, rows going down.
Picture RenderPreview(const Scene& scene);

bool WritePreview(const Scene& scene, const std::string& path, std::string& error);

}  // namespace mkscene
