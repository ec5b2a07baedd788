// scale.h -- the 320x400 picture at 4:3 with square pixels: nearest-neighbour
// enlargement into the largest 4:3 rectangle of a chosen size, black around it.
#pragma once

#include <cstdint>
#include <vector>

namespace host {

// `rgb` is a 320x400 RGB picture (as FrameRgb makes); the result is `width` x `height`
// RGB. Output pixel (x, y) of the picture's rectangle shows the source pixel under its
// centre.
std::vector<uint8_t> ScaleTo43(const std::vector<uint8_t>& rgb, int width, int height);

}  // namespace host
