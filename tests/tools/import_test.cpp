// import_test.cpp -- scenes from PNG maps, the command line's failures, and the preview.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "lib/image/png.h"
#include "tests/tools/tools_support.h"
#include "tools/mkscene/cli.h"
#include "tools/mkscene/import.h"
#include "tools/mkscene/palette.h"
#include "tools/mkscene/preview.h"
#include "tools/mkscene/scene.h"

namespace {

using namespace mkscene;
using image::Image;
using tools_test::ScratchDir;

// Calls value once per pixel, row by row, so the samples lie in row-major order with one channel.
// The result is cast to 16 bits with no range check: the callback must itself stay within
// bitDepth, as x * 65535 / 299 does for x up to 299.
Image Grey(int width, int height, int bitDepth, const std::function<int(int, int)>& value) {
  Image img{width, height, 1, bitDepth, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) img.samples.push_back(static_cast<uint16_t>(value(x, y)));
  return img;
}

// Four bands of flat colour, side by side.
const Rgb kBands[4] = {{180, 60, 40}, {60, 150, 70}, {50, 70, 190}, {220, 210, 160}};
// Interleaves three samples per pixel, row by row, so img.samples ends with width * height * 3
// entries.
Image Bands(int width, int height) {
  Image img{width, height, 3, 8, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Integer division picks the band. At width 512, x = 127 gives 508 / 512 = 0 and x = 128
      // gives 1; since x stays below width, the index never passes 3.
      const Rgb& c = kBands[x * 4 / width];
      img.samples.insert(img.samples.end(), {c.r, c.g, c.b});
    }
  }
  return img;
}

// A failed ASSERT returns from this helper only. The calling test is marked failed but runs on, so
// later errors about a missing file may follow from this one.
void Write(const std::string& path, const Image& img) {
  std::string error;
  ASSERT_TRUE(image::WritePng(path, img, error)) << error;
}

TEST(Import, SixteenBitHeightsOfAnySizeWithoutCeiling) {
  ScratchDir dir;
  // A 16-bit ramp over 300 x 200 pixels: altitude rises with x from 0 to 255.
  Write(dir.file("h.png"), Grey(300, 200, 16, [](int x, int) { return x * 65535 / 299; }));
  // The colour map differs in size and shape from the height map, so each has to be resampled to
  // the scene's grid on its own.
  Write(dir.file("c.png"), Bands(512, 384));
  Scene sc;
  std::string error;
  // ImportSources takes floor height, floor colour, ceiling height, ceiling colour, in that order;
  // swapping two still compiles, since all four are strings.
  ASSERT_TRUE(ImportScene({dir.file("h.png"), dir.file("c.png"), "", ""}, sc, error)) << error;

  // Resampled heights keep the ramp (away from the wrapped left and right edges).
  for (int x = 8; x < 248; ++x) {
    // The expected height is taken at the cell's centre: for x = 100 it is 100.5 * 255 / 256,
    // about 100.1. The margin of 2 leaves room for filtering and rounding.
    EXPECT_NEAR(sc.floorAltitude(x, 100), (x + 0.5) * 255.0 / 256.0, 2.0) << x;
    // The source does not depend on y, so two rows must agree exactly, with no tolerance.
    EXPECT_EQ(sc.floorAltitude(x, 100), sc.floorAltitude(x, 7));
  }
  // ASSERT rather than EXPECT here, so that a wrong map stops the test at its first bad cell
  // instead of reporting each one.
  for (int i = 0; i < kMapCells; ++i) ASSERT_EQ(sc.ceilingHeights[i], 0) << "flat ceiling at 512";

  // Palette: black first, the map's colours found, the maps quantised to them.
  EXPECT_EQ(sc.palette[0], (Rgb{0, 0, 0}));
  // Samples columns 32, 96, 160 and 224, the middle of each 64-cell band, where resampling does
  // not mix in a neighbouring colour.
  for (int band = 0; band < 4; ++band) {
    int x = band * 64 + 32;
    uint8_t index = sc.floorColours[Cell(x, 50)];
    EXPECT_NE(index, 0);
    EXPECT_LT(std::sqrt(Distance2(ToOklab(sc.palette[index]), ToOklab(kBands[band]))), 0.01f) << band;
  }
  for (int i = 0; i < kMapCells; ++i) ASSERT_NE(sc.floorColours[i], 0);
  // The shade table is indexed by level * kColours + colour. Its first row must leave each colour
  // unchanged.
  for (int c = 0; c < kColours; ++c) EXPECT_EQ(sc.shade[c], c);
  // Distance shading finds darker companions of the map's colours, not black alone.
  uint8_t red = sc.floorColours[Cell(32, 50)];
  // Row 16 should give about half brightness: red {180, 60, 40} is compared with {90, 30, 20}.
  // Only the lightness L is checked, because the palette need not hold that exact hue.
  Rgb halfway = sc.palette[sc.shade[16 * kColours + red]];
  EXPECT_NEAR(ToOklab(halfway).L, ToOklab(Rgb{90, 30, 20}).L, 0.05);
}

TEST(Import, MapsOfTheMapSizeAreTakenExactly) {
  ScratchDir dir;
  // Neighbouring cells differ by 7 across and 3 down, modulo 256, so a map shifted by one cell or
  // smoothed even slightly would not match.
  auto floor = [](int x, int y) { return (x * 7 + y * 3) & 255; };
  auto ceiling = [](int x, int y) { return (x ^ y) & 255; };
  Write(dir.file("fh.png"), Grey(256, 256, 8, floor));
  // Multiplying by 257 spreads a byte over the full 16 bits: 0 stays 0, 1 becomes 257 and 255
  // becomes 65535. Reducing it to 8 bits must give back the same byte.
  Write(dir.file("ch.png"), Grey(256, 256, 16, [&](int x, int y) { return ceiling(x, y) * 257; }));
  Write(dir.file("fc.png"), Bands(256, 256));
  Write(dir.file("cc.png"), Grey(256, 256, 8, [](int, int) { return 90; }));  // grey colour map
  Scene sc;
  std::string error;
  ASSERT_TRUE(ImportScene({dir.file("fh.png"), dir.file("fc.png"), dir.file("ch.png"), dir.file("cc.png")}, sc, error))
      << error;
  for (int y = 0; y < kMapSide; ++y) {
    for (int x = 0; x < kMapSide; ++x) {
      ASSERT_EQ(sc.floorHeights[Cell(x, y)], floor(x, y));
      ASSERT_EQ(sc.ceilingHeights[Cell(x, y)], ceiling(x, y));
    }
  }
  // The ceiling map has one colour throughout, so the first cell stands for them all.
  EXPECT_LT(std::sqrt(Distance2(ToOklab(sc.palette[sc.ceilingColours[0]]), ToOklab(Rgb{90, 90, 90}))), 0.01f);
}

TEST(Import, BadInputNamesTheFileAndTheFault) {
  ScratchDir dir;
  Write(dir.file("h.png"), Grey(64, 64, 8, [](int x, int) { return x; }));
  Write(dir.file("c.png"), Bands(64, 64));
  Write(dir.file("rgb.png"), Bands(64, 64));
  tools_test::WriteBytes(dir.file("text.png"), {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g', '\n'});
  std::vector<uint8_t> good = tools_test::ReadBytes(dir.file("c.png"));
  // The first 33 bytes of a PNG are its signature and header chunk. Keeping 60 leaves both whole,
  // so the reader has to report a truncated file and not a foreign one. The copy needs c.png to be
  // at least 60 bytes long.
  tools_test::WriteBytes(dir.file("cut.png"), std::vector<uint8_t>(good.begin(), good.begin() + 60));

  struct Case {
    ImportSources sources;
    std::string mustName, reason;
  };
  const Case cases[] = {
      {{dir.file("missing.png"), dir.file("c.png"), "", ""}, dir.file("missing.png"), "cannot open"},
      {{dir.file("h.png"), dir.file("text.png"), "", ""}, dir.file("text.png"), "not a PNG"},
      {{dir.file("h.png"), dir.file("cut.png"), "", ""}, dir.file("cut.png"), "truncated"},
      {{dir.file("rgb.png"), dir.file("c.png"), "", ""}, dir.file("rgb.png"), "greyscale"},
      {{dir.file("h.png"), dir.file("c.png"), dir.file("h.png"), ""}, "", "ceiling colour"},
      {{"", dir.file("c.png"), "", ""}, "", "floor height"},
  };
  for (const Case& c : cases) {
    // Scene and error are new for each case, so a message left by an earlier one cannot satisfy
    // the searches below.
    Scene sc;
    std::string error;
    EXPECT_FALSE(ImportScene(c.sources, sc, error));
    EXPECT_NE(error.find(c.mustName), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST(Cli, ExitStatusAndMessages) {
  ScratchDir dir;
  tools_test::WriteBytes(dir.file("bad.png"), {'x'});
  // Status 1 stands for files that cannot be read or used, status 2 for a mistake in the arguments
  // themselves.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  // The test creates neither a.png nor b.png. The case that joins --seed to them must therefore
  // fail on the combination, with status 2, before a file is opened.
  const Case cases[] = {
      {{"--floor-height", dir.file("bad.png"), "--floor-colour", dir.file("bad.png"), "--out", dir.str()}, 1,
       dir.file("bad.png")},
      {{"--preview", dir.file("p.png"), "--data", dir.file("nowhere")}, 1, "scene1.rgb"},
      {{"--seed", "twelve"}, 2, "--seed"},
      {{"--seed", "5", "--floor-height", "a.png", "--floor-colour", "b.png"}, 2, "--seed"},
      {{"--frobnicate"}, 2, "--frobnicate"},
      {{"--out"}, 2, "--out"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(RunMkscene(c.args, out, err), c.status) << err.str();
    EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
  }
}

TEST(Cli, MakesThenPreviewsTheCave) {
  ScratchDir dir;
  std::ostringstream out, err;
  ASSERT_EQ(RunMkscene({"--seed", "9", "--out", dir.str()}, out, err), 0) << err.str();
  // Depends on the run before it: the preview is drawn from the scene files just written to the
  // same directory.
  ASSERT_EQ(RunMkscene({"--preview", dir.file("p.png"), "--data", dir.str()}, out, err), 0) << err.str();
  Scene sc;
  std::string error;
  ASSERT_TRUE(ReadScene(dir.str(), sc, error)) << error;
  Picture expected = RenderPreview(sc);
  Image read;
  ASSERT_TRUE(image::ReadPng(dir.file("p.png"), read, error)) << error;
  ASSERT_EQ(read.width, expected.width);
  ASSERT_EQ(read.height, expected.height);
  // The PNG must equal a picture rendered here from the same files, sample by sample, which covers
  // writing the scene, reading it and storing the preview at once.
  for (size_t i = 0; i < expected.rgb.size(); ++i) ASSERT_EQ(read.samples[i], expected.rgb[i]) << i;
}

TEST(Preview, PanelsShowTheMaps) {
  Scene sc;
  for (int i = 0; i < kMapCells; ++i) {
    // The low byte of a cell number is its column and the high byte its row: cell 845 = 3 * 256 +
    // 77 gets floor height 77 and ceiling height 3. A panel drawn with x and y swapped would show
    // the wrong grey.
    sc.floorHeights[i] = static_cast<uint8_t>(i & 255);
    sc.ceilingHeights[i] = static_cast<uint8_t>(i >> 8);
    sc.floorColours[i] = 1;
    sc.ceilingColours[i] = 2;
  }
  sc.palette[1] = {200, 10, 10};
  sc.palette[2] = {10, 200, 10};
  Picture p = RenderPreview(sc);
  auto pixel = [&](int x, int y) {
    // Three bytes per pixel, row by row; the caller must keep x and y inside the picture.
    const uint8_t* px = &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3];
    return Rgb{px[0], px[1], px[2]};
  };
  // Panels are 256 wide with a 12-pixel margin; labels take 18 rows above each.
  const int col[3] = {12, 280, 548}, row[2] = {30, 316};
  // col and row hold the panels' top left corners: 12 + 256 + 12 = 280 across, 12 + 18 = 30 and 30
  // + 256 + 12 + 18 = 316 down.
  EXPECT_EQ(pixel(col[0] + 5, row[0] + 5), sc.palette[1]);
  EXPECT_EQ(pixel(col[0] + 5, row[1] + 5), sc.palette[2]);
  EXPECT_EQ(pixel(col[1] + 77, row[0] + 3), (Rgb{77, 77, 77})) << "floor height of cell (77, 3)";
  EXPECT_EQ(pixel(col[1] + 3, row[1] + 77), (Rgb{77, 77, 77})) << "ceiling depth of cell (3, 77)";
}

TEST(Executable, FailsWithStatusOneAndNamesTheFile) {
  ScratchDir dir;
  tools_test::WriteBytes(dir.file("junk.png"), {'j', 'u', 'n', 'k'});
  // popen in read mode captures standard output alone, so 2>&1 is needed to see the error message
  // too.
  std::string command = std::string(GROTTO_MKSCENE_EXE) + " --floor-height " + dir.file("junk.png") +
                        " --floor-colour " + dir.file("junk.png") + " --out " + dir.str() + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  // Called once the loop above has read to the end of the output. pclose returns a wait status,
  // whose exit code means something only if WIFEXITED holds.
  int status = pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(output.find(dir.file("junk.png") + ": not a PNG"), std::string::npos) << output;
  // A failed import must leave no scene file behind.
  EXPECT_FALSE(std::filesystem::exists(dir.file("scene1.rgb")));
}

}  // namespace
