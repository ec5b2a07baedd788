// png_checks.cpp -- the checks on an image's shape and samples shared by both PNG backends.
#include "lib/image/png_checks.h"

#include <cstddef>

namespace image {

// Both writers call this before any size arithmetic. The bounds keep width * height * channels at
// or below 16384 * 16384 * 4 = 2^30, and keep channels - 1 a valid index into the libpng writer's
// four colour types.
bool CheckShape(const std::string& path, int width, int height, int channels, std::string& error) {
  if (width < 1 || height < 1 || width > kMaxPngSide || height > kMaxPngSide) {
    error = path + ": image size " + std::to_string(width) + "x" + std::to_string(height) + " is outside 1.." +
            std::to_string(kMaxPngSide);
    return false;
  }
  if (channels < 1 || channels > 4) {
    error = path + ": channel count " + std::to_string(channels) + " is outside 1..4";
    return false;
  }
  return true;
}

bool CheckPixels(const std::string& path, int width, int height, int channels, const uint8_t* data,
                 std::string& error) {
  if (!CheckShape(path, width, height, channels, error)) return false;
  // Only null can be caught here: a bare pointer carries no length, so the caller must supply
  // width * height * channels bytes.
  if (!data) {
    error = path + ": no pixel data";
    return false;
  }
  return true;
}

bool CheckSampleCount(const std::string& path, const Image& img, std::string& error) {
  // Call CheckShape first, since a negative dimension would convert to a huge size_t. A 2x3 RGB
  // image needs exactly 18 samples; with fewer, the encoder would read past the packed rows.
  size_t count = static_cast<size_t>(img.width) * img.height * img.channels;
  if (img.samples.size() != count) {
    error = path + ": sample count does not match the image size";
    return false;
  }
  return true;
}

}  // namespace image
