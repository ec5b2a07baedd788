// mkfont_test.cpp -- grotto-mkfont: the glyph sheet, the outlined glyphs, the inks from a palette and the file.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/tools_support.h"
#include "tools/mkfont/cli.h"
#include "tools/mkfont/font.h"
#include "tools/mkfont/glyphs.h"

namespace {

using tools_test::ReadBytes;
using tools_test::ScratchDir;
using tools_test::WriteBytes;

// The font starts with a map from character code to glyph number, followed by the glyphs. The cast
// matters because char may be signed, and a negative code would index before the map.
const uint8_t* Glyph(const std::vector<uint8_t>& font, char c) {
  return &font[mkfont::kMapBytes + mkfont::kGlyphBytes * font[static_cast<uint8_t>(c)]];
}

// Adds one for each of the cell's bytes equal to index, so index 0 counts the transparent pixels.
int Count(const uint8_t* glyph, uint8_t index) {
  int n = 0;
  for (int i = 0; i < mkfont::kGlyphBytes; ++i) n += glyph[i] == index;
  return n;
}

// What every font the tool makes must hold, whatever its inks.
void ExpectAWellFormedFont(const std::vector<uint8_t>& font, mkfont::Inks inks) {
  // 32896 = 128 map bytes + 128 glyphs * 256 bytes. The check is fatal because the lines below
  // index the vector without further tests.
  ASSERT_EQ(font.size(), 32896u);
  // A set drops duplicates, so ten entries mean that no two digits share a glyph.
  std::set<uint8_t> digits;
  for (char c = '0'; c <= '9'; ++c) digits.insert(font[static_cast<uint8_t>(c)]);
  EXPECT_EQ(digits.size(), 10u) << "each digit has its own glyph";
  // A map entry below 128 keeps Glyph() inside the file: glyph 127 starts at 128 + 127 * 256 =
  // 32640 and ends exactly at 32896.
  for (int c = 0; c < mkfont::kMapBytes; ++c) EXPECT_LT(font[c], 128) << "map entry " << c;
  const std::string drawn =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
  for (char c : drawn) {
    const uint8_t* g = Glyph(font, c);
    EXPECT_GT(Count(g, inks.body), 0) << "'" << c << "' has a body";
    EXPECT_GT(Count(g, inks.outline), 0) << "'" << c << "' has an outline";
    // The three counts add up to the whole cell only if no other value occurs. This needs two
    // different inks, neither of them 0; otherwise pixels would be counted twice.
    EXPECT_EQ(Count(g, 0) + Count(g, inks.body) + Count(g, inks.outline), mkfont::kGlyphBytes)
        << "'" << c << "' is drawn in its two inks only";
    // Glyph and outline keep to the first 7 columns: the text's advance.
    for (int row = 0; row < 16; ++row) {
      for (int column = 7; column < 16; ++column) EXPECT_EQ(g[16 * row + column], 0) << "'" << c << "'";
    }
  }
}

TEST(MkfontSheet, DrawsEveryPrintableCharacterOnceAndTheStandIn) {
  std::vector<mkfont::DesignedGlyph> glyphs;
  std::string error;
  ASSERT_TRUE(mkfont::DesignedGlyphs(glyphs, error)) << error;
  std::set<char> codes;
  for (const auto& g : glyphs) {
    // insert reports false in second when the code is already present, which is how a character
    // drawn twice is caught.
    EXPECT_TRUE(codes.insert(g.code).second) << "'" << g.code << "' twice";
    bool inked = false;
    for (const auto& row : g.shape)
      for (bool p : row) inked = inked || p;
    EXPECT_TRUE(inked) << "'" << g.code << "' is empty";
  }
  // Codes 33 to 126 are the printable ASCII characters other than the space, which needs no glyph
  // of its own.
  for (int c = 33; c < 127; ++c) EXPECT_TRUE(codes.count(static_cast<char>(c))) << "no glyph for '" << char(c) << "'";
  EXPECT_TRUE(codes.count(mkfont::kStandIn));
}

TEST(MkfontBuild, OutlinesTheBodyAndMapsUndrawnCodesToTheStandIn) {
  mkfont::DesignedGlyph dot{'.', {}};
  // The shape is indexed by row, then column, and lands one pixel further right and down in the
  // cell. That margin leaves room for the outline on the left and above.
  dot.shape[4][2] = true;  // one pixel: cell column 3, row 5
  mkfont::DesignedGlyph box{mkfont::kStandIn, {}};
  box.shape[0][0] = true;
  std::vector<uint8_t> font = mkfont::BuildFont({dot, box}, {200, 7});
  ASSERT_EQ(font.size(), 32896u);
  EXPECT_EQ(font['.'], '.');
  for (int c : {0, 10, 31, 32, int{'A'}, 127}) EXPECT_EQ(font[c], 127) << "code " << c;
  // '.' maps to its own number, checked above, so its glyph can be addressed directly: 128 bytes
  // of map, then 256 bytes per glyph.
  const uint8_t* g = &font[128 + 256 * '.'];
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // The one body pixel at (3, 5) gets ink 200 and its eight neighbours, diagonals included,
      // get ink 7; the other 247 bytes must stay 0.
      int want = x == 3 && y == 5 ? 200 : (x >= 2 && x <= 4 && y >= 4 && y <= 6) ? 7 : 0;
      EXPECT_EQ(g[16 * y + x], want) << x << "," << y;
    }
  }
  for (int i = 0; i < 256; ++i) EXPECT_EQ(font[128 + 256 * 'A' + i], 0) << "a glyph nothing draws stays blank";
}

TEST(MkfontInks, BrightestAndDarkestColoursBesideIndexZero) {
  mkfont::Palette palette{};
  // Fills the palette with a middle grey, so that only the entries set below can be brightest or
  // darkest.
  for (int i = 0; i < 256; ++i) palette[3 * i] = palette[3 * i + 1] = palette[3 * i + 2] = 100;
  auto set = [&](int i, uint8_t r, uint8_t g, uint8_t b) {
    palette[3 * i] = r;
    palette[3 * i + 1] = g;
    palette[3 * i + 2] = b;
  };
  set(0, 0, 0, 0);  // black, but transparent in a glyph: never chosen
  set(40, 250, 250, 250);
  set(41, 250, 250, 250);  // a tie: the lower index wins
  set(70, 255, 0, 255);    // saturated, but darker than near white
  set(90, 0, 0, 255);      // blue is dark to the eye
  set(91, 10, 10, 10);
  // Index 0 is pure black and would win as outline if it were not left out. The choice of 91 over
  // 90 shows that blue at 255 still counts as brighter than a grey of 10.
  mkfont::Inks inks = mkfont::InksFromPalette(palette);
  EXPECT_EQ(inks.body, 40);
  EXPECT_EQ(inks.outline, 91);
}

// Ties the constant kDefaultInks to the palette in the data directory. If scene1.rgb changes so
// that other entries become brightest or darkest, the constant has to change with it.
TEST(MkfontInks, TheBuiltInInksAreThoseOfTheDefaultScenesPalette) {
  mkfont::Palette palette{};
  std::string error;
  ASSERT_TRUE(mkfont::ReadPalette(std::string(GROTTO_DATA_DIR) + "/scene1.rgb", palette, error)) << error;
  mkfont::Inks inks = mkfont::InksFromPalette(palette);
  EXPECT_EQ(inks.body, mkfont::kDefaultInks.body);
  EXPECT_EQ(inks.outline, mkfont::kDefaultInks.outline);
}

TEST(MkfontFile, TheBuildsFontIsWellFormedInTheScenesColours) {
  std::vector<uint8_t> font = ReadBytes(std::string(GROTTO_DATA_DIR) + "/little.fnt");
  ExpectAWellFormedFont(font, mkfont::kDefaultInks);
}

TEST(MkfontCli, WritesTheFontInTheInksOfTheGivenPalette) {
  ScratchDir dir;
  std::vector<uint8_t> palette(768, 120);
  // Against a grey of 120, entry 9 at 230 is the brightest and entry 200 at 5 the darkest, hence
  // the inks {9, 200} expected below.
  palette[3 * 9] = palette[3 * 9 + 1] = palette[3 * 9 + 2] = 230;
  palette[3 * 200] = palette[3 * 200 + 1] = palette[3 * 200 + 2] = 5;
  WriteBytes(dir.file("p.rgb"), palette);
  std::ostringstream out, err;
  // The data subdirectory does not exist yet, so the tool has to create it before it writes.
  ASSERT_EQ(mkfont::RunMkfont({"--out", dir.str() + "/data", "--palette", dir.file("p.rgb"), "--preview",
                               dir.file("preview.png")},
                              out, err),
            0)
      << err.str();
  EXPECT_EQ(err.str(), "");
  ExpectAWellFormedFont(ReadBytes(dir.str() + "/data/little.fnt"), {9, 200});
  EXPECT_FALSE(ReadBytes(dir.file("preview.png")).empty());

  // Without a palette: the built-in inks, the same bytes every time.
  ASSERT_EQ(mkfont::RunMkfont({"--out", dir.str()}, out, err), 0) << err.str();
  std::vector<uint8_t> a = ReadBytes(dir.file("little.fnt"));
  ExpectAWellFormedFont(a, mkfont::kDefaultInks);
  // Runs over the file it has just written: the second font must replace the first and match it
  // byte for byte.
  ASSERT_EQ(mkfont::RunMkfont({"--out", dir.str()}, out, err), 0) << err.str();
  EXPECT_EQ(ReadBytes(dir.file("little.fnt")), a);
}

TEST(MkfontCli, FaultsAreNamedWithTheirExitStatus) {
  ScratchDir dir;
  WriteBytes(dir.file("short.rgb"), std::vector<uint8_t>(700, 1));
  // Status 2 marks a mistake in the arguments, status 1 a palette file that is missing or has the
  // wrong size; a palette is 256 * 3 = 768 bytes.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;  // part of the error text
  } cases[] = {
      {{"--bogus"}, 2, "unknown argument '--bogus'"},
      {{"--out"}, 2, "--out needs a value"},
      {{"--out", dir.str(), "--palette", dir.file("none.rgb")}, 1, dir.file("none.rgb") + ": cannot open: No such file or directory"},
      {{"--out", dir.str(), "--palette", dir.file("short.rgb")}, 1, dir.file("short.rgb") + ": 700 bytes, a palette has 768"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(mkfont::RunMkfont(c.args, out, err), c.status) << c.message;
    EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    // The last two cases name this directory with --out, so the palette has to be checked before
    // the font is written.
    EXPECT_TRUE(ReadBytes(dir.file("little.fnt")).empty()) << "no font written";
  }
}

}  // namespace
