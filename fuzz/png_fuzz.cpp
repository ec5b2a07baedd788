// png_fuzz.cpp -- the PNG reader on any bytes; what it accepts is written and read back
// unchanged.
#include <cstdint>
#include <string>

#include "fuzz/harness.h"
#include "lib/image/png.h"

namespace {

// Images of more pixels than this are not decoded here, so one input takes
// milliseconds; the reader's own limits are far above.
constexpr uint64_t kMaxFuzzPixels = 1 << 18;

uint32_t Be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 24 && uint64_t{Be32(data + 16)} * Be32(data + 20) > kMaxFuzzPixels) return -1;
  const std::string in = fuzz::WriteScratch("in.png", data, size);
  image::Image img;
  std::string error;
  if (!image::ReadPng(in, img, error)) {
    fuzz::Expect(!error.empty(), "a refused PNG without a reason");
    return 0;
  }
  fuzz::Expect(img.samples.size() == static_cast<size_t>(img.width) * img.height * img.channels,
               "the samples do not fill the image");
  const std::string out = fuzz::Scratch() + "/out.png";
  fuzz::Expect(image::WritePng(out, img, error), "an image read could not be written");
  image::Image again;
  fuzz::Expect(image::ReadPng(out, again, error), "a PNG written could not be read");
  fuzz::Expect(again.width == img.width && again.height == img.height && again.channels == img.channels &&
                   again.bitDepth == img.bitDepth && again.samples == img.samples,
               "the round trip changed the image");
  return 0;
}
