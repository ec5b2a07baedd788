// media.cpp -- frame colours, WAV and YUV4MPEG2 writing.
#include "host/media.h"

#include <cerrno>
#include <cstring>

namespace host {

// Walks the frame row by row, top left first, so pixel (x, y) lands at byte 3 * (y * width + x),
// the layout Y4mWriter::write indexes. An override palette is packed in threes: colour 5 starts at
// byte 15.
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

namespace {
// Low byte first, as RIFF requires whatever the host's byte order: Put32 of 0x12345678 appends 78
// 56 34 12.
void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
void PutTag(std::vector<uint8_t>& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }
}  // namespace

bool WriteWav(const std::string& path, uint32_t rateHz, const std::vector<uint8_t>& samples, std::string& error) {
  // The 44 header bytes are reserved here so that neither the cast to 32 bits nor the RIFF size
  // below can wrap, pad byte included.
  if (samples.size() > 0xFFFFFFFFu - 44) {
    error = path + ": too much sound for one WAV file";
    return false;
  }
  uint32_t n = static_cast<uint32_t>(samples.size());
  std::vector<uint8_t> h;
  PutTag(h, "RIFF");
  // Counts everything after these first 8 bytes, pad included, while the data size leaves the pad
  // out: 5 samples give 42 here, 5 there, and a 50-byte file.
  Put32(h, 36 + n + (n & 1));
  PutTag(h, "WAVE");
  PutTag(h, "fmt ");
  Put32(h, 16);
  Put16(h, 1);        // PCM
  Put16(h, 1);        // mono
  Put32(h, rateHz);
  Put32(h, rateHz);   // bytes per second
  Put16(h, 1);        // block align
  Put16(h, 8);        // bits per sample
  PutTag(h, "data");
  Put32(h, n);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = std::fwrite(h.data(), 1, h.size(), f) == h.size() &&
            std::fwrite(samples.data(), 1, samples.size(), f) == samples.size();
  if (ok && (n & 1)) ok = std::fputc(0, f) != EOF;  // RIFF chunks are padded to even length
  // Buffered bytes may reach the disk only now, so a full disk can first show here.
  if (std::fclose(f) != 0) ok = false;
  if (!ok) error = path + ": write failed";
  return ok;
}

Y4mWriter::~Y4mWriter() {
  if (file_) std::fclose(file_);
}

bool Y4mWriter::open(const std::string& path, std::string& error) {
  path_ = path;
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  // 25.175 MHz / (800 x 449) frames a second.
  std::fprintf(file_, "YUV4MPEG2 W%d H%d F25175000:359200 Ip A5:3 C420jpeg XYSCSS=420JPEG\n", pc::Frame::kWidth,
               pc::Frame::kHeight);
  return true;
}

bool Y4mWriter::write(const std::vector<uint8_t>& rgb) {
  // A failure sticks: after one short write later frames are refused, and close() reports it.
  if (!file_ || failed_) return false;
  constexpr int W = pc::Frame::kWidth, H = pc::Frame::kHeight;
  // Planar layout: 128000 bytes of Y, then 32000 each of U and V, which are halved in both
  // directions.
  planes_.resize(W * H + 2 * (W / 2) * (H / 2));
  uint8_t* yp = planes_.data();
  uint8_t* up = yp + W * H;
  uint8_t* vp = up + (W / 2) * (H / 2);
  auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const uint8_t* c = &rgb[3 * (y * W + x)];
      // Full-range BT.601 in 16.16 fixed point.
      yp[y * W + x] = clamp((19595 * c[0] + 38470 * c[1] + 7471 * c[2] + 32768) >> 16);
    }
  }
  for (int y = 0; y < H / 2; ++y) {
    for (int x = 0; x < W / 2; ++x) {
      int r = 0, g = 0, b = 0;
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          const uint8_t* c = &rgb[3 * ((2 * y + dy) * W + 2 * x + dx)];
          r += c[0];
          g += c[1];
          b += c[2];
        }
      }
      // Averages of four: the shifts below include the division by 4.
      up[y * (W / 2) + x] = clamp(((-11059 * r - 21709 * g + 32768 * b) >> 18) + 128);
      vp[y * (W / 2) + x] = clamp(((32768 * r - 27439 * g - 5329 * b) >> 18) + 128);
    }
  }
  if (std::fputs("FRAME\n", file_) < 0 || std::fwrite(planes_.data(), 1, planes_.size(), file_) != planes_.size()) {
    failed_ = true;
    return false;
  }
  return true;
}

bool Y4mWriter::close(std::string& error) {
  if (!file_) return true;
  bool ok = !failed_;
  if (std::fclose(file_) != 0) ok = false;
  // Cleared even after a failed fclose, so the destructor cannot close the stream again.
  file_ = nullptr;
  if (!ok) error = path_ + ": write failed";
  return ok;
}

}  // namespace host
