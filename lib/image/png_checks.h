// png_checks.h -- the checks on an image's shape and samples that both PNG backends make
// before they encode, with the same messages.
#pragma once

#include <cstdint>
#include <string>

#include "lib/image/png.h"

namespace image {

// Width and height within 1..kMaxPngSide, channels within 1..4; else a message naming `path`.
bool CheckShape(const std::string& path, int width, int height, int channels, std::string& error);
// CheckShape, and pixels to write; else a message naming `path`.
bool CheckPixels(const std::string& path, int width, int height, int channels, const uint8_t* data,
                 std::string& error);
// As many samples as the image's size calls for; else a message naming `path`.
bool CheckSampleCount(const std::string& path, const Image& img, std::string& error);

}  // namespace image
