// fixture_scene.h -- a small deterministic scene for tests: smooth hills on the floor
// and the ceiling, a grey-ramp palette and a shade table that darkens by ramp steps;
// the font and music beside it are the build's own.
#pragma once

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace test {

struct FixtureScene {
  std::vector<uint8_t> palette, shade, floorColours, floorHeights, ceilingColours, ceilingHeights;

  FixtureScene() : palette(768), shade(8192), floorColours(65536), floorHeights(65536), ceilingColours(65536),
                   ceilingHeights(65536) {
    for (int i = 0; i < 256; ++i) {  // colour i: a warm grey of brightness i
      palette[3 * i] = static_cast<uint8_t>(i);
      palette[3 * i + 1] = static_cast<uint8_t>(i * 7 / 8);
      palette[3 * i + 2] = static_cast<uint8_t>(i * 3 / 4);
    }
    for (int r = 0; r < 32; ++r) {
      for (int c = 0; c < 256; ++c) shade[r * 256 + c] = static_cast<uint8_t>(c * (32 - r) / 32);
    }
    const double k = 2 * M_PI / 256;
    for (int y = 0; y < 256; ++y) {
      for (int x = 0; x < 256; ++x) {
        int i = y * 256 + x;
        double f = 40 + 30 * std::sin(3 * k * x) * std::cos(2 * k * y);
        double c = 60 + 40 * std::cos(4 * k * x + 1) * std::sin(3 * k * y);
        floorHeights[i] = static_cast<uint8_t>(f);
        ceilingHeights[i] = static_cast<uint8_t>(c);
        floorColours[i] = static_cast<uint8_t>(96 + 128 * ((x / 8 + y / 8) % 2) + (x % 8) * 3);
        ceilingColours[i] = static_cast<uint8_t>(64 + (y % 16) * 4);
      }
    }
  }

  void writeTo(const std::string& dir) const {
    auto put = [&](const char* name, const std::vector<uint8_t>& b) {
      std::ofstream out(dir + "/" + name, std::ios::binary);
      out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    };
    put("scene1.rgb", palette);
    put("scene1.shd", shade);
    put("scene1.ft", floorColours);
    put("scene1.f3d", floorHeights);
    put("scene1.ct", ceilingColours);
    put("scene1.c3d", ceilingHeights);
#ifdef GROTTO_DATA_DIR
    // The program also needs its font and music: the ones the build made.
    for (const char* name : {"little.fnt", "gtheme01.dm"}) {
      std::ifstream in(std::string(GROTTO_DATA_DIR) + "/" + name, std::ios::binary);
      std::ofstream out(dir + "/" + name, std::ios::binary);
      out << in.rdbuf();
    }
#endif
  }
};

}  // namespace test
