// png_stb.cpp -- the PNG library of png.h over stb_image and stb_image_write, for the web build.
//
// The same contract and the same messages as the libpng build for everything that can
// be told before decoding (missing, not a regular file, empty, not a PNG, too large),
// each naming the file; a file that is corrupt inside says so with stb_image's own
// reason. Files are read and written through lib/files as in the libpng build.
// stb_image_write stores 8-bit samples only: a 16-bit image is refused with a message.
#include "lib/image/png.h"
#include "lib/image/png_checks.h"

#include <cstdio>
#include <cstring>

#include "lib/files/output.h"

#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace image {

namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

void AppendToVector(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

bool ReadPng(const std::string& path, Image& out, std::string& error) {
  out = Image{};
  std::vector<uint8_t> file;
  if (!files::ReadRegularFile(path, file, error, INT32_MAX)) return false;  // stb_image takes an int length
  if (file.size() < sizeof kSignature || std::memcmp(file.data(), kSignature, sizeof kSignature) != 0) {
    error = path + (file.empty() ? ": the file is empty, not a PNG image" : ": not a PNG image (bad signature)");
    return false;
  }
  const auto* bytes = file.data();
  const int length = static_cast<int>(file.size());
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(bytes, length, &width, &height, &channels)) {
    error = path + ": unreadable PNG header (" + stbi_failure_reason() + ")";
    return false;
  }
  if (width > kMaxPngSide || height > kMaxPngSide) {
    error = path + ": image width or height exceeds user limit (" + std::to_string(width) + "x" + std::to_string(height) + ")";
    return false;
  }
  if (static_cast<int64_t>(width) * height > kMaxPngPixels) {
    char text[128];
    std::snprintf(text, sizeof text, "image of %ux%u pixels is larger than the limit of %lld pixels",
                  static_cast<unsigned>(width), static_cast<unsigned>(height), static_cast<long long>(kMaxPngPixels));
    error = path + ": " + text;
    return false;
  }
  const bool deep = stbi_is_16_bit_from_memory(bytes, length) != 0;
  const size_t count = static_cast<size_t>(width) * height * channels;
  int w = 0, h = 0, c = 0;
  if (deep) {
    stbi_us* samples = stbi_load_16_from_memory(bytes, length, &w, &h, &c, channels);
    if (!samples) {
      error = path + ": corrupt PNG (" + stbi_failure_reason() + ")";
      return false;
    }
    out.samples.assign(samples, samples + count);
    stbi_image_free(samples);
  } else {
    stbi_uc* samples = stbi_load_from_memory(bytes, length, &w, &h, &c, channels);
    if (!samples) {
      error = path + ": corrupt PNG (" + stbi_failure_reason() + ")";
      return false;
    }
    out.samples.assign(samples, samples + count);
    stbi_image_free(samples);
  }
  out.width = width;
  out.height = height;
  out.channels = channels;
  out.bitDepth = deep ? 16 : 8;
  return true;
}

bool WritePng(const std::string& path, int width, int height, int channels, const uint8_t* data,
              std::string& error) {
  if (!CheckPixels(path, width, height, channels, data, error)) return false;
  std::vector<uint8_t> encoded;
  if (!stbi_write_png_to_func(AppendToVector, &encoded, width, height, channels, data, width * channels)) {
    error = path + ": cannot encode the image";
    return false;
  }
  return files::WriteFile(path, encoded.data(), encoded.size(), error);
}

bool WritePng(const std::string& path, const Image& img, std::string& error) {
  if (!CheckShape(path, img.width, img.height, img.channels, error)) return false;
  if (img.bitDepth != 8) {
    error = path + ": bit depth " + std::to_string(img.bitDepth) + ": this build writes 8-bit PNG images only";
    return false;
  }
  if (!CheckSampleCount(path, img, error)) return false;
  std::vector<uint8_t> bytes(img.samples.begin(), img.samples.end());
  return WritePng(path, img.width, img.height, img.channels, bytes.data(), error);
}

}  // namespace image
