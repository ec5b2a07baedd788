// png.h -- reading and writing PNG images through libpng, safe against bad files.
//
// ReadPng loads any PNG into plain samples: palette images become RGB (RGBA when they
// carry transparency), grey images below 8 bits become 8-bit grey, 8- and 16-bit
// samples keep their depth. Samples are stored row by row, pixel by pixel, channel by
// channel, each holding 0 .. 2^bitDepth - 1. Only IHDR, PLTE, tRNS, IDAT and IEND are
// read; every other chunk is skipped unread, whatever length it declares. A file that
// is not a regular file or cannot be opened, is not a PNG, is truncated or corrupt, or
// declares more than kMaxPngSide pixels on a side or kMaxPngPixels pixels in all, is
// refused with a one-line reason naming the file in `error`; nothing is allocated from
// an unchecked length, so memory stays within what the image limits allow.
//
// WritePng stores 8-bit samples (1 grey, 2 grey+alpha, 3 RGB, 4 RGBA channels); the
// Image overload also stores 16-bit images. Both write through files::OutputFile (a
// temporary file renamed over the target) and report failures the same way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace image {

inline constexpr int kMaxPngSide = 16384;
inline constexpr int64_t kMaxPngPixels = int64_t{16} << 20;  // 16 Mi pixels, 4096 x 4096
inline constexpr uint32_t kMaxChunkBytes = 8u << 20;  // the most libpng may allocate for one chunk

struct Image {
  int width = 0;
  int height = 0;
  int channels = 0;  // 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA
  int bitDepth = 0;  // 8 or 16
  std::vector<uint16_t> samples;  // width * height * channels

  uint16_t at(int x, int y, int channel) const {
    return samples[(static_cast<size_t>(y) * width + x) * channels + channel];
  }
  int maxValue() const { return (1 << bitDepth) - 1; }
};

// Reads the PNG at `path` into `out`; false with the reason in `error`.
bool ReadPng(const std::string& path, Image& out, std::string& error);

// Writes width x height 8-bit pixels of `channels` samples each (rows top to bottom).
bool WritePng(const std::string& path, int width, int height, int channels, const uint8_t* data,
              std::string& error);

// Writes `img` at its own bit depth (8 or 16).
bool WritePng(const std::string& path, const Image& img, std::string& error);

}  // namespace image
