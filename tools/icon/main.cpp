// main.cpp -- grotto-mkicon: writes grotto's icon files for the desktop (a build step).
//
// Usage: grotto-mkicon --out DIR
//   Writes DIR/hicolor/NxN/apps/grotto.png at each size a desktop's icon theme looks
//   for, 16x16 to 512x512, the directories made as needed.
// Exit status: 0 done; 1 a file or directory could not be written; 2 a bad command line.
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "lib/icon/icon.h"
#include "lib/image/png.h"
#include "lib/options/options.h"

namespace {

constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};

struct Options {
  std::string out;
  bool help = false;
};

constexpr options::Option<Options> kOptions[] = {
    {"--out", options::Value::Text, "DIR", 0, "write DIR/hicolor/NxN/apps/grotto.png (needed)",
     options::Store<&Options::out>},
};

const std::string kUsage = "usage: grotto-mkicon --out DIR\n"
                           "Writes grotto's icon as DIR/hicolor/NxN/apps/grotto.png, 16x16 to 512x512.\n\n" +
                           options::Help(kOptions);

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string error;
  if (!options::Parse({argv + 1, argv + argc}, kOptions, o, o.help, error) || (!o.help && o.out.empty())) {
    std::cerr << "grotto-mkicon: " << (error.empty() ? "--out DIR is needed" : error) << "\n" << kUsage;
    return 2;
  }
  if (o.help) {
    std::cout << kUsage;
    return 0;
  }
  for (int size : kSizes) {
    const std::string side = std::to_string(size);
    const std::filesystem::path dir = std::filesystem::path(o.out) / "hicolor" / (side + "x" + side) / "apps";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
      std::cerr << "grotto-mkicon: " << dir.string() << ": " << ec.message() << "\n";
      return 1;
    }
    std::vector<uint8_t> pixels = icon::DrawIcon(size);
    if (!image::WritePng((dir / "grotto.png").string(), size, size, 4, pixels.data(), error)) {
      std::cerr << "grotto-mkicon: " << error << "\n";
      return 1;
    }
  }
  return 0;
}
