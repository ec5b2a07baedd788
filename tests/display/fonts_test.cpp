// fonts_test.cpp -- the font loader, the glyph drawer and text placement, drawn through the emulated adapter.
#include "display/fonts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/world.h"
#include "display/text.h"
#include "display/vga.h"
#include "interrupts/keyboard.h"
#include "interrupts/timer.h"
#include "machine/pc.h"
#include "platform/platform.h"
#include "platform/program.h"
#include "tests/support/platform_fixture.h"

namespace {

constexpr int kWidth = 320, kHeight = 400;

// A test glyph: every byte a different colour, about a quarter of them transparent.
uint8_t TestGlyphByte(int g, int row, int column) {
  if ((g + 3 * row + 5 * column) % 4 == 0) return 0;
  return static_cast<uint8_t>(1 + (37 * g + 16 * row + column) % 255);
}

// The map the tests load: a shuffle (c * 5 + 3 is one-to-one modulo 128), so a glyph
// drawn at the code's own number shows that the map was not consulted.
uint8_t TestMap(int c) { return static_cast<uint8_t>((5 * c + 3) & 127); }

std::vector<uint8_t> TestFontFile() {
  std::vector<uint8_t> file(kFontFileBytes);
  for (int c = 0; c < kFontMapBytes; ++c) file[c] = TestMap(c);
  for (int g = 0; g < kGlyphCount; ++g) {
    for (int i = 0; i < kGlyphBytes; ++i) file[kFontMapBytes + kGlyphBytes * g + i] = TestGlyphByte(g, i / 16, i % 16);
  }
  return file;
}

uint8_t Ground(int x, int y) { return static_cast<uint8_t>(3 * x + 5 * y + 1); }

class FontTest : public test::PlatformTest {
 protected:
  FontTest() : PlatformTest(/*soundCard=*/false) {}
  void SetUp() override {
    PlatformTest::SetUp();
    Reset();
    SetGraphicsMode();
    PaintGround();
    DrawInto(0);
  }
  void TearDown() override {
    Reset();
    PlatformTest::TearDown();
  }
  static void Reset() {
    std::memset(FontMap, 0, sizeof FontMap);
    GlyphData = nullptr;  // the block belongs to this test's machine
    PlayerState = {};
  }

  pc::Vga& vga() { return machine().vga(); }
  // Both pages of all planes to the ground pattern.
  void PaintGround() {
    for (int page = 0; page < 2; ++page) {
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) vga().plane(x & 3)[kPageBytes * page + 80 * y + x / 4] = Ground(x, y);
      }
    }
  }
  void DrawInto(int32_t offset) {
    PlayerState.drawOffset = offset;
    PlayerState.drawPage = static_cast<int32_t>(kWindowStart) + offset;
  }
  void LoadTestFont() {
    dir_.write("little.fnt", TestFontFile());
    ASSERT_TRUE(LoadFont());
  }
  uint8_t Pixel(int page, int x, int y) { return vga().plane(x & 3)[kPageBytes * page + 80 * y + x / 4]; }

  // The page as it should be: the ground with `glyphs` laid over it in order, each
  // glyph's non-zero bytes covering what is beneath.
  struct Placed {
    int32_t x, y;
    int glyph;
  };
  static std::vector<uint8_t> Expected(const std::vector<Placed>& glyphs, const uint8_t* data) {
    std::vector<uint8_t> page(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) page[y * kWidth + x] = Ground(x, y);
    }
    for (const Placed& p : glyphs) {
      for (int i = 0; i < kGlyphBytes; ++i) {
        uint8_t b = data[kGlyphBytes * p.glyph + i];
        if (b != 0) page[(p.y + i / 16) * kWidth + p.x + i % 16] = b;
      }
    }
    return page;
  }
  // Counts the pixels of `page` that differ from `expected`, naming the first.
  int Differences(int page, const std::vector<uint8_t>& expected, std::string& first) {
    int n = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        uint8_t got = Pixel(page, x, y), want = expected[y * kWidth + x];
        if (got != want && n++ == 0) {
          char text[48];
          std::snprintf(text, sizeof text, "(%d, %d): %d for %d", x, y, got, want);
          first = text;
        }
      }
    }
    return n;
  }
};

TEST_F(FontTest, TextPlacesItsGlyphsSevenPixelsApart) {
  LoadTestFont();
  auto at = [](int32_t x, int32_t y, char c) { return Placed{x, y, TestMap(static_cast<uint8_t>(c))}; };
  struct Case {
    const char* name;
    std::function<void()> draw;
    std::vector<Placed> glyphs;
  } cases[] = {
      {"the frame rate 5 in three digits", [] { DrawNumber(1, 368, 5, 3, kAlignLeft); },
       {at(1, 368, '0'), at(8, 368, '0'), at(15, 368, '5')}},
      {"1234 in three digits keeps the last three", [] { DrawNumber(1, 368, 1234, 3, kAlignLeft); },
       {at(1, 368, '2'), at(8, 368, '3'), at(15, 368, '4')}},
      {"the largest value in ten digits", [] { DrawNumber(0, 0, 4294967295u, 10, kAlignLeft); },
       {at(0, 0, '4'), at(7, 0, '2'), at(14, 0, '9'), at(21, 0, '4'), at(28, 0, '9'), at(35, 0, '6'),
        at(42, 0, '7'), at(49, 0, '2'), at(56, 0, '9'), at(63, 0, '5')}},
      {"0 digits", [] { DrawNumber(50, 50, 7, 0, kAlignLeft); }, {}},
      {"an empty text", [] { DrawString(50, 50, "", kAlignLeft); }, {}},
      {"a space only advances, the map not consulted", [] { DrawString(10, 100, "ab c", kAlignLeft); },
       {at(10, 100, 'a'), at(17, 100, 'b'), at(31, 100, 'c')}},
      {"centred, 3 characters", [] { DrawString(100, 20, "abc", kAlignCentre); },
       {at(90, 20, 'a'), at(97, 20, 'b'), at(104, 20, 'c')}},
      {"centred, 4 characters", [] { DrawString(100, 20, "abcd", kAlignCentre); },
       {at(86, 20, 'a'), at(93, 20, 'b'), at(100, 20, 'c'), at(107, 20, 'd')}},
      {"right aligned, 3 characters", [] { DrawString(100, 20, "abc", kAlignRight); },
       {at(79, 20, 'a'), at(86, 20, 'b'), at(93, 20, 'c')}},
      {"an unknown alignment is left", [] { DrawString(100, 20, "ab", 3); }, {at(100, 20, 'a'), at(107, 20, 'b')}},
      {"a number right aligned", [] { DrawNumber(300, 384, 42, 2, kAlignRight); },
       {at(286, 384, '4'), at(293, 384, '2')}},
  };
  for (const Case& c : cases) {
    PaintGround();
    c.draw();
    std::string first;
    EXPECT_EQ(Differences(0, Expected(c.glyphs, GlyphData), first), 0) << c.name << ", first at " << first;
    EXPECT_EQ(Differences(1, Expected({}, GlyphData), first), 0) << c.name << ": the other page changed at " << first;
  }
}

TEST_F(FontTest, GlyphsGoOnlyIntoTheDrawPage) {
  LoadTestFont();
  DrawInto(kPageBytes);
  DrawNumber(1, 368, 60, 3, kAlignLeft);
  std::string first;
  std::vector<Placed> glyphs{{1, 368, TestMap('0')}, {8, 368, TestMap('6')}, {15, 368, TestMap('0')}};
  EXPECT_EQ(Differences(1, Expected(glyphs, GlyphData), first), 0) << first;
  EXPECT_EQ(Differences(0, Expected({}, GlyphData), first), 0) << first;
}

TEST_F(FontTest, ZeroBytesAreTransparentAndOthersAreTheirPaletteIndex) {
  LoadTestFont();
  std::memset(GlyphData, 0, kGlyphBytes);  // glyph 0: nothing
  uint8_t* one = GlyphData + kGlyphBytes;  // glyph 1: a checkerboard of 0xFF and holes
  for (int i = 0; i < kGlyphBytes; ++i) one[i] = ((i / 16 + i % 16) & 1) ? 0xFF : 0;
  uint8_t* two = GlyphData + 2 * kGlyphBytes;  // glyph 2: solid 0x21
  std::memset(two, 0x21, kGlyphBytes);

  DrawGlyph(40, 60, 0);
  std::string first;
  EXPECT_EQ(Differences(0, Expected({}, GlyphData), first), 0) << "an empty glyph drew at " << first;

  // A later glyph 7 pixels on covers the earlier one with its non-zero bytes only.
  DrawGlyph(40, 60, 2);
  DrawGlyph(47, 60, 1);
  EXPECT_EQ(Differences(0, Expected({{40, 60, 2}, {47, 60, 1}}, GlyphData), first), 0) << first;
  EXPECT_EQ(Pixel(0, 48, 60), 0xFF);  // drawn as index 255
  EXPECT_EQ(Pixel(0, 47, 60), 0x21);  // the hole shows the glyph beneath
  EXPECT_EQ(Pixel(0, 55, 60), 0x21);
  EXPECT_EQ(Pixel(0, 62, 61), Ground(62, 61));  // beyond the first glyph, the hole shows the ground
}

// A glyph leaves the Map Mask on the plane of its last pixel in row order, as the
// pixel-by-pixel PutPixel leaves it; a page outside the video window is plain memory,
// stored byte by byte through the platform with the same layout.
TEST_F(FontTest, AGlyphLeavesThePlaneOfItsLastPixelAndDrawsOutsideTheWindowToo) {
  LoadTestFont();
  uint8_t* glyph = GlyphData + 5 * kGlyphBytes;
  std::memset(glyph, 0, kGlyphBytes);
  glyph[16 * 3 + 2] = 9;   // (2, 3)
  glyph[16 * 14 + 6] = 7;  // (6, 14): the last pixel in row order
  glyph[16 * 10 + 15] = 8; // (15, 10)
  for (int32_t x : {40, 41, 42, 43}) {
    DrawGlyph(x, 60, 5);
    EXPECT_EQ(vga().mapMask(), 1 << ((x + 6) & 3)) << "x " << x;
  }

  constexpr uint32_t kAddress = 0x30000;
  uint8_t* memory = platform::Linear(kAddress, 32000);
  ASSERT_NE(memory, nullptr);
  std::memset(memory, 0, 32000);
  PlayerState.drawPage = static_cast<int32_t>(kAddress);
  DrawGlyph(41, 60, 5);
  EXPECT_EQ(memory[80 * 63 + 43 / 4], 9);
  EXPECT_EQ(memory[80 * 74 + 47 / 4], 7);
  EXPECT_EQ(memory[80 * 70 + 56 / 4], 8);
  int written = 0;
  for (int i = 0; i < 32000; ++i) written += memory[i] != 0;
  EXPECT_EQ(written, 3);
}

// Hardening: the file's map and the text are not trusted to stay inside the tables.
TEST_F(FontTest, OutOfRangeGlyphNumbersCodesAndDigitCountsStayInsideTheTables) {
  LoadTestFont();
  std::string first;
  FontMap['z'] = 0x80 | 9;  // a map byte above 127 draws glyph 9, not past the block
  DrawString(20, 30, "z", kAlignLeft);
  EXPECT_EQ(Differences(0, Expected({{20, 30, 9}}, GlyphData), first), 0) << first;

  PaintGround();
  DrawString(20, 30, "\xE1", kAlignLeft);  // code 0xE1 reads the map entry of 0x61
  EXPECT_EQ(Differences(0, Expected({{20, 30, TestMap(0x61)}}, GlyphData), first), 0) << first;

  PaintGround();
  DrawNumber(0, 100, 7, 40, kAlignLeft);  // more digits than the buffer holds: 15 of them
  std::vector<Placed> glyphs;
  for (int i = 0; i < 15; ++i) glyphs.push_back({7 * i, 100, TestMap(i == 14 ? '7' : '0')});
  EXPECT_EQ(Differences(0, Expected(glyphs, GlyphData), first), 0) << first;
}

TEST_F(FontTest, WithoutALoadedFontNothingIsDrawn) {
  DrawNumber(1, 368, 60, 3, kAlignLeft);
  uint8_t none[kGlyphBytes] = {};
  std::string first;
  EXPECT_EQ(Differences(0, Expected({}, none), first), 0) << first;
}

TEST_F(FontTest, LoadFontReadsTheMapThenTheGlyphsAndNothingBeyond) {
  std::vector<uint8_t> file = TestFontFile();
  file.resize(file.size() + 100, 0xEE);
  dir_.write("little.fnt", file);
  ASSERT_TRUE(LoadFont());
  ASSERT_NE(GlyphData, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(FontMap, FontMap + kFontMapBytes),
            std::vector<uint8_t>(file.begin(), file.begin() + kFontMapBytes));
  EXPECT_EQ(std::vector<uint8_t>(GlyphData, GlyphData + kGlyphDataBytes),
            std::vector<uint8_t>(file.begin() + kFontMapBytes, file.begin() + kFontFileBytes));
  EXPECT_EQ(console_.text(), "");
}

TEST_F(FontTest, AShortFileFillsOnlyItsFirstBytes) {
  const std::vector<uint8_t> full = TestFontFile();
  for (size_t size : {size_t{50}, size_t{128 + 300}}) {
    SCOPED_TRACE(size);
    Reset();
    dir_.write("little.fnt", std::vector<uint8_t>(full.begin(), full.begin() + static_cast<long>(size)));
    ASSERT_TRUE(LoadFont());
    for (size_t i = 0; i < kFontFileBytes; ++i) {
      uint8_t got = i < kFontMapBytes ? FontMap[i] : GlyphData[i - kFontMapBytes];
      ASSERT_EQ(got, i < size ? full[i] : 0) << "byte " << i;
    }
    EXPECT_EQ(console_.text(), "");
  }
}

TEST_F(FontTest, AMissingFileNamesItselfAndTheReason) {
  EXPECT_FALSE(LoadFont());
  EXPECT_EQ(console_.text(), "FONT: cannot open little.fnt: No such file or directory\n");
}

TEST_F(FontTest, NoMemoryForTheGlyphsIsToldAndFails) {
  dir_.write("little.fnt", TestFontFile());
  for (size_t block : {size_t{1} << 20, size_t{kGlyphDataBytes}}) {
    while (platform::Allocate(block) != nullptr) {
    }
  }
  EXPECT_FALSE(LoadFont());
  EXPECT_EQ(console_.text(), "FONT: cannot allocate 32768 bytes for the glyphs of little.fnt\n");
}

// Start-up with the build's data but the font: the timer and the keyboard handler come
// out again, the adapter stays in text mode, and the program ends with status 1.
TEST_F(FontTest, StartUpWithoutTheFontUnwindsAndEndsWithStatus1) {
  for (const auto& entry : std::filesystem::directory_iterator(GROTTO_DATA_DIR)) {
    if (entry.path().filename() != "little.fnt") std::filesystem::copy(entry.path(), dir_.path());
  }
  if (!std::filesystem::exists(dir_.file("gtheme01.dm"))) {
    GTEST_SKIP() << "the build has not made the music module, which start-up loads before the font";
  }
  SetTextMode();
  const platform::Vector timer = platform::GetVector(kTimerVector);
  const platform::Vector keyboard = platform::GetVector(kKeyboardVector);
  EXPECT_EQ(ProgramEntry(), 1);
  const std::string line = "FONT: cannot open little.fnt: No such file or directory\n";
  const std::string& text = console_.text();
  EXPECT_TRUE(text.size() >= line.size() && text.compare(text.size() - line.size(), line.size(), line) == 0)
      << "the last line is the font's: " << text;
  EXPECT_EQ(text.find("cannot"), text.size() - line.size() + 6) << "nothing else failed: " << text;
  EXPECT_EQ(platform::GetVector(kTimerVector).offset, timer.offset);
  EXPECT_EQ(platform::GetVector(kTimerVector).selector, timer.selector);
  EXPECT_EQ(platform::GetVector(kKeyboardVector).offset, keyboard.offset);
  EXPECT_EQ(platform::GetVector(kKeyboardVector).selector, keyboard.selector);
  EXPECT_EQ(machine().pit().divisor(), 65536u) << "the timer's standard rate is back";
  EXPECT_TRUE(vga().textMode());
}

}  // namespace
