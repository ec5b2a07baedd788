// media.cpp -- frame colours and YUV4MPEG2 writing.
#include "host/media/media.h"

#include <cstdio>
#include <cstring>

namespace host {

std::vector<uint8_t> FrameRgb(const pc::Frame& frame, const uint8_t* palette) {
  std::vector<uint8_t> rgb(static_cast<size_t>(pc::Frame::kWidth) * pc::Frame::kHeight * 3);
  uint8_t* out = rgb.data();
  for (int y = 0; y < pc::Frame::kHeight; ++y) {
    for (int x = 0; x < pc::Frame::kWidth; ++x) {
      uint8_t i = frame.pixels[y][x];
      const uint8_t* c = palette ? palette + 3 * i : frame.palette[i];
      *out++ = c[0];
      *out++ = c[1];
      *out++ = c[2];
    }
  }
  return rgb;
}

bool Y4mWriter::open(const std::string& path, std::string& error) {
  if (!out_.open(path, error)) return false;
  // 25.175 MHz / (800 x 449) frames a second.
  char header[96];
  int n = std::snprintf(header, sizeof header, "YUV4MPEG2 W%d H%d F25175000:359200 Ip A5:3 C420jpeg XYSCSS=420JPEG\n",
                        pc::Frame::kWidth, pc::Frame::kHeight);
  out_.write(header, static_cast<size_t>(n));
  return true;
}

namespace {
constexpr int kW = pc::Frame::kWidth, kH = pc::Frame::kHeight;
// Full-range BT.601 in 16.16 fixed point. Cb and Cr are taken from the sums of a 2 x 2
// block's components, so their shift (18) includes the division by 4; no result of
// either formula leaves 0..255 for components in 0..255, so none is clamped.
constexpr int64_t kChromaBias = int64_t{1} << 24;  // above any term's magnitude (< 2^23.1)
constexpr int kCrShift = 27, kLumaShift = 56;
int64_t CbTerm(int r, int g, int b) { return -11059 * r - 21709 * g + 32768 * b; }
int64_t CrTerm(int r, int g, int b) { return 32768 * r - 27439 * g - 5329 * b; }
}  // namespace

void Y4mWriter::convertPalette(const uint8_t* palette) {
  for (int i = 0; i < 256; ++i) {
    const int r = palette[3 * i], g = palette[3 * i + 1], b = palette[3 * i + 2];
    const uint64_t luma = static_cast<uint64_t>((19595 * r + 38470 * g + 7471 * b + 32768) >> 16);
    colour_[i] = static_cast<uint64_t>(CbTerm(r, g, b) + kChromaBias) |
                 static_cast<uint64_t>(CrTerm(r, g, b) + kChromaBias) << kCrShift | luma << kLumaShift;
  }
}

void Y4mWriter::convert(const pc::Frame& frame) {
  uint8_t* yp = planes_.data();
  uint8_t* up = yp + kW * kH;
  uint8_t* vp = up + (kW / 2) * (kH / 2);
  constexpr uint64_t kTermMask = (uint64_t{1} << kCrShift) - 1;
  // Block by block: each pixel's luma, and the sums of the block's four chroma terms.
  // These stay below 2^27 each, so neither reaches into the next field (the lumas
  // summed above them are dropped); the bias of four, 2^26, is 256 after the shift.
  for (int y = 0; y < kH / 2; ++y) {
    const uint8_t* row0 = frame.pixels[2 * y];
    const uint8_t* row1 = frame.pixels[2 * y + 1];
    uint8_t* luma0 = yp + 2 * y * kW;
    uint8_t* luma1 = luma0 + kW;
    for (int x = 0; x < kW; x += 2) {
      const uint64_t a = colour_[row0[x]], b = colour_[row0[x + 1]];
      const uint64_t c = colour_[row1[x]], d = colour_[row1[x + 1]];
      luma0[x] = static_cast<uint8_t>(a >> kLumaShift);
      luma0[x + 1] = static_cast<uint8_t>(b >> kLumaShift);
      luma1[x] = static_cast<uint8_t>(c >> kLumaShift);
      luma1[x + 1] = static_cast<uint8_t>(d >> kLumaShift);
      const uint64_t sum = a + b + c + d;
      up[y * (kW / 2) + x / 2] = static_cast<uint8_t>(((sum & kTermMask) >> 18) - 128);
      vp[y * (kW / 2) + x / 2] = static_cast<uint8_t>((((sum >> kCrShift) & kTermMask) >> 18) - 128);
    }
  }
}

bool Y4mWriter::write(const pc::Frame& frame, const uint8_t* palette) {
  if (!out_.isOpen()) return false;
  uint8_t colours[768];
  if (!palette) {
    std::memcpy(colours, frame.palette, sizeof colours);
    palette = colours;
  }
  planes_.resize(kW * kH + 2 * (kW / 2) * (kH / 2));
  const bool samePalette = converted_ && std::memcmp(palette, lastPalette_, sizeof lastPalette_) == 0;
  const bool samePixels = converted_ && std::memcmp(frame.pixels, lastPixels_.data(), sizeof frame.pixels) == 0;
  if (!samePalette) {
    convertPalette(palette);
    std::memcpy(lastPalette_, palette, sizeof lastPalette_);
  }
  if (!samePalette || !samePixels) {
    convert(frame);
    if (!samePixels) lastPixels_.assign(&frame.pixels[0][0], &frame.pixels[0][0] + sizeof frame.pixels);
    converted_ = true;
  }
  return out_.write("FRAME\n", 6) && out_.write(planes_.data(), planes_.size());
}

bool Y4mWriter::close(std::string& error) { return !out_.isOpen() || out_.commit(error); }

}  // namespace host
