// media_test.cpp -- the YUV4MPEG2 writer: its frames byte for byte against the colour
// formulas applied to each pixel's RGB, through palette changes, repeated scan-outs and
// a given palette; a file that cannot take the frames is told at close.
#include "host/media/media.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int W = pc::Frame::kWidth, H = pc::Frame::kHeight;
constexpr size_t kFrameBytes = W * H * 3 / 2;

uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// One frame's planes straight from the formulas, pixel by pixel from its RGB: full-range
// BT.601 luma per pixel, chroma from the sums of each 2 x 2 block.
std::vector<uint8_t> Planes(const pc::Frame& f, const uint8_t* palette) {
  auto rgb = [&](int x, int y) { return palette ? palette + 3 * f.pixels[y][x] : f.palette[f.pixels[y][x]]; };
  std::vector<uint8_t> out(kFrameBytes);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const uint8_t* c = rgb(x, y);
      out[y * W + x] = Clamp((19595 * c[0] + 38470 * c[1] + 7471 * c[2] + 32768) >> 16);
    }
  }
  for (int y = 0; y < H / 2; ++y) {
    for (int x = 0; x < W / 2; ++x) {
      int r = 0, g = 0, b = 0;
      for (int d = 0; d < 4; ++d) {
        const uint8_t* c = rgb(2 * x + d % 2, 2 * y + d / 2);
        r += c[0];
        g += c[1];
        b += c[2];
      }
      out[W * H + y * (W / 2) + x] = Clamp(((-11059 * r - 21709 * g + 32768 * b) >> 18) + 128);
      out[W * H + W * H / 4 + y * (W / 2) + x] = Clamp(((32768 * r - 27439 * g - 5329 * b) >> 18) + 128);
    }
  }
  return out;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class Y4mTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() /
             ("grotto_media_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".y4m"))
                .string();
  }
  void TearDown() override { std::filesystem::remove(path_); }
  std::string path_;
};

TEST_F(Y4mTest, FramesAreTheColourFormulasOfEveryPixel) {
  std::mt19937 rng(5);
  auto frame = std::make_unique<pc::Frame>();
  auto randomPixels = [&] {
    for (auto& row : frame->pixels)
      for (auto& p : row) p = static_cast<uint8_t>(rng());
  };
  // The palettes that reach the ends of every formula, then random ones.
  auto setPalette = [&](int kind) {
    for (int i = 0; i < 256; ++i) {
      for (int k = 0; k < 3; ++k) {
        uint8_t v;
        switch (kind) {
          case 0: v = 255; break;
          case 1: v = 0; break;
          case 2: v = (i % 3 == k) ? 255 : 0; break;           // pure red, green, blue
          case 3: v = (i % 3 == k) ? 0 : 255; break;           // their complements
          default: v = static_cast<uint8_t>(rng()); break;
        }
        frame->palette[i][k] = v;
      }
    }
  };
  uint8_t given[768];
  for (auto& b : given) b = static_cast<uint8_t>(rng());

  std::string error;
  host::Y4mWriter writer;
  ASSERT_TRUE(writer.open(path_, error)) << error;
  std::vector<std::vector<uint8_t>> want;
  auto write = [&](const uint8_t* palette) {
    ASSERT_TRUE(writer.write(*frame, palette));
    want.push_back(Planes(*frame, palette));
  };
  randomPixels();
  for (int kind = 0; kind < 6; ++kind) {
    setPalette(kind);
    write(nullptr);  // the same pixels through a new palette
  }
  write(nullptr);  // a repeated scan-out
  randomPixels();
  write(nullptr);  // new pixels, the same palette
  write(given);    // a palette of the caller's
  write(given);
  write(nullptr);  // back to the frame's own
  ASSERT_TRUE(writer.close(error)) << error;

  const std::string file = Slurp(path_);
  const size_t header = file.find('\n') + 1;
  ASSERT_EQ(file.size(), header + want.size() * (6 + kFrameBytes));
  for (size_t n = 0; n < want.size(); ++n) {
    const size_t at = header + n * (6 + kFrameBytes);
    ASSERT_EQ(file.substr(at, 6), "FRAME\n") << "frame " << n;
    const std::string got = file.substr(at + 6, kFrameBytes);
    for (size_t i = 0; i < kFrameBytes; ++i) {
      ASSERT_EQ(static_cast<uint8_t>(got[i]), want[n][i]) << "frame " << n << " byte " << i;
    }
  }
}

TEST_F(Y4mTest, AFileThatTakesNoFramesIsToldAtClose) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  std::string error;
  host::Y4mWriter writer;
  ASSERT_TRUE(writer.open("/dev/full", error)) << error;
  auto frame = std::make_unique<pc::Frame>();
  for (int i = 0; i < 40; ++i) writer.write(*frame);  // more than any buffer holds
  EXPECT_FALSE(writer.close(error));
  EXPECT_NE(error.find("/dev/full"), std::string::npos) << error;
}

}  // namespace
