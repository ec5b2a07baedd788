// sources_test.cpp -- sound sources: level by distance, taking and giving back effect
// voices, the voice search, the presets; and the voice monitor drawn on screen.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/world.h"
#include "display/fonts.h"
#include "display/vga.h"
#include "tests/sound/sound_fixture.h"

namespace {

// Places sound sources around the view and checks what UpdateSoundSources makes of them in the
// global Voice table. An update turns an active source's loudness and distance into a level, takes
// an effect voice (32 to 63) when a source without one becomes audible, steers the volume of a
// voice already held, and gives it back when the level reaches zero. Positions count 1024 units to
// a cell. SoundSource, Voice, ViewPose and nextVoice are globals, so the fixtures set them up
// afresh around each test. The second fixture gives ShowVoices a one-pixel font and reads the text
// back from video memory as coloured points.
constexpr int32_t kCell = 1024;

class SourcesTest : public test::SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    BuildTables();
    // Sources play instrument 64 unless told otherwise; tests start already busy voices with 65,
    // so a voice's instrument field shows who started it last.
    SetInstrument(64, std::vector<uint8_t>(4000, 0xC0), 100, 3000);
    SetInstrument(65, std::vector<uint8_t>(4000, 0x40), 100, 3000);
    // With the view at the origin, a source's x and y are also its offsets from the listener.
    ViewPose = {};
    nextVoice = kFirstEffectVoice;
  }
  void TearDown() override {
    ViewPose = {};
    SoundTest::TearDown();
  }
  // Overwrites the whole record, so a source placed again is active but holds no voice, whatever
  // it held before. The reference stays valid for the test, since it points into the global table.
  static SoundSourceRecord& Place(int s, int32_t x, int32_t y, int32_t loudness, uint8_t instrument = 64,
                                  uint8_t note = 41) {
    SoundSource[s] = {1, 0, 0, x, y, 0, loudness, instrument, note};
    return SoundSource[s];
  }
};

TEST_F(SourcesTest, NoActiveSourceTouchesNoVoice) {
  for (int i = 0; i < kVoiceCount; ++i) StartVoice(static_cast<uint8_t>(i), 64, 41, static_cast<uint8_t>(i % 64));
  // At the view with this loudness the source would surely take a voice if it were active.
  Place(3, 0, 0, 65536).active = 0;
  VoiceRecord before[kVoiceCount];
  std::memcpy(before, Voice, sizeof before);
  UpdateSoundSources();
  EXPECT_EQ(std::memcmp(before, Voice, sizeof before), 0);
  EXPECT_EQ(SoundSource[3].hasVoice, 0);
}

// The level is (loudness - 64 * cells) / 256, kept within 1 to 63 while the part in brackets is
// above zero. Fifty cells from loudness 16128 leave 16128 - 3200 = 12928, which is level 50.
// Offsets are cut to whole cells before the distance is taken, and the distance is truncated too.
TEST_F(SourcesTest, LevelFallsAQuarterStepPerCellAndNeverBelowOneWhileAudible) {
  const struct {
    const char* what;
    int32_t x, y, loudness;
    int level;  // the voice's slide target; -1: no voice
  } cases[] = {
      {"at the view, clamped from 256", 0, 0, 65536, 63},
      {"at the view, exactly full", 0, 0, 0x3f00, 63},
      {"fifty cells away", 30 * kCell, -40 * kCell, 16128, 50},
      {"distance truncated: sqrt 2 is 1", kCell, kCell, 1000, 3},
      {"level 1..255 plays at 1", 0, 0, 255, 1},
      {"level 1 exactly", 0, 0, 1, 1},
      {"level 0 exactly takes no voice", 3 * kCell, 4 * kCell, 320, -1},
      {"below 0", 100 * kCell, 0, 320, -1},
      {"absolute value before the shift: -1500 is one cell", -1500, 0, 100, 1},
      {"part cells do not count", 1023, 1023, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Freeing the voices and rewinding nextVoice lets each case expect voice 32, whatever the case
    // before it took.
    std::memset(Voice, 0, sizeof Voice);
    nextVoice = kFirstEffectVoice;
    SoundSourceRecord& s = Place(0, c.x, c.y, c.loudness);
    UpdateSoundSources();
    if (c.level < 0) {
      EXPECT_EQ(s.hasVoice, 0);
      EXPECT_EQ(Voice[32].active, 0);
      continue;
    }
    // The checks below index by the voice the source took, so the test stops here if it took none.
    ASSERT_EQ(s.hasVoice, 1);
    EXPECT_EQ(s.voice, 32);
    const VoiceRecord& v = Voice[32];
    EXPECT_EQ(v.active, 1);
    EXPECT_EQ(v.instrument, 64);
    EXPECT_EQ(v.note, 41);
    EXPECT_EQ(v.volume, 0) << "a new voice starts silent";
    EXPECT_EQ(v.volumeSlide, kSlideRising);
    EXPECT_EQ(v.volumeTarget, c.level * 256);
  }
}

TEST_F(SourcesTest, NewVoiceFadesInOverEightBlocksThenTheUpdateLeavesItAlone) {
  Place(0, 0, 0, 40 * 256);
  UpdateSoundSources();
  // Level 40 is 10240 volume units, so each of the eight blocks adds 1280.
  for (int i = 0; i < 8; ++i) SlideVoices();
  EXPECT_EQ(Voice[32].volume, 40 * 256);
  EXPECT_EQ(Voice[32].volumeSlide, kSlideIdle);
  VoiceRecord before = Voice[32];
  UpdateSoundSources();
  // The second update asks for the level the voice already has. Comparing the whole record shows
  // that no new slide was begun and the voice was not restarted.
  EXPECT_EQ(std::memcmp(&before, &Voice[32], sizeof before), 0);
}

TEST_F(SourcesTest, LevelReachingZeroGivesTheVoiceBack) {
  SoundSourceRecord& s = Place(0, 0, 0, 320);
  UpdateSoundSources();
  ASSERT_EQ(s.hasVoice, 1);
  ViewPose.x = 3 * kCell;
  ViewPose.y = 4 * kCell;  // five cells: 320 - 64 * 5 = 0
  UpdateSoundSources();
  EXPECT_EQ(s.hasVoice, 0);
  EXPECT_EQ(Voice[32].active, 0);
  ViewPose = {};
  UpdateSoundSources();
  EXPECT_EQ(s.hasVoice, 1) << "and takes one again when it is heard again";
}

TEST_F(SourcesTest, SearchTakesTheFirstFreeVoiceAndLeavesNextVoiceOnIt) {
  StartVoice(32, 65, 30, 10);
  Place(0, 0, 0, 4000);
  Place(1, 0, 0, 4000);
  UpdateSoundSources();
  EXPECT_EQ(SoundSource[0].voice, 33);
  // nextVoice stays on the voice just taken instead of moving past it, so a search first looks at
  // the voice handed out last.
  EXPECT_EQ(SoundSource[1].voice, 34) << "the second search starts on 33, which now plays";
  EXPECT_EQ(nextVoice, 34);
  EXPECT_EQ(Voice[32].instrument, 65) << "the busy voice is left alone";
}

// The wrap goes to the first effect voice, not to voice 0, because voices 0 to 31 belong to the
// music.
TEST_F(SourcesTest, SearchWrapsFrom63To32) {
  nextVoice = 62;
  for (uint8_t v : {62, 63}) StartVoice(v, 65, 30, 10);
  Place(0, 0, 0, 4000);
  UpdateSoundSources();
  EXPECT_EQ(SoundSource[0].voice, 32);
}

TEST_F(SourcesTest, WithAllEffectVoicesBusyTheVoiceAtNextVoiceIsTakenAndRestarted) {
  for (int v = 32; v < 64; ++v) StartVoice(static_cast<uint8_t>(v), 65, 30, 10);
  // A position other than zero makes the restart visible, since starting a voice rewinds it to 0.
  Voice[40].position = 999;
  nextVoice = 40;
  Place(0, 0, 0, 4000);
  Place(1, 0, 0, 8000);
  UpdateSoundSources();
  EXPECT_EQ(SoundSource[0].voice, 40);
  // The first search leaves nextVoice on 40. The second finds no free voice either and ends on 40
  // again, so both sources hold it and the one updated last sets the volume: 8000 / 256 = 31.
  EXPECT_EQ(SoundSource[1].voice, 40) << "two sources steer one voice";
  EXPECT_EQ(Voice[40].instrument, 64);
  EXPECT_EQ(Voice[40].position, 0u);
  EXPECT_EQ(Voice[40].volumeTarget, 31 * 256) << "the later source's level";
  for (int v = 0; v < 32; ++v) EXPECT_EQ(Voice[v].active, 0) << "music voice " << v;
}

TEST_F(SourcesTest, SourcesNeverTakeAMusicVoiceEvenBeforeTheirSetUp) {
  // Zero is what nextVoice holds before InitSoundSources has run; the search must still begin no
  // lower than 32.
  nextVoice = 0;
  Place(0, 0, 0, 4000);
  UpdateSoundSources();
  EXPECT_EQ(SoundSource[0].voice, 32);
  EXPECT_EQ(Voice[0].active, 0);
}

TEST_F(SourcesTest, AStoppedVoiceIsSteeredButNotRestarted) {
  SoundSourceRecord& s = Place(0, 0, 0, 4000);
  UpdateSoundSources();
  StopVoice(s.voice);  // as when a one-shot sample ends
  ViewPose.x = 10 * kCell;
  UpdateSoundSources();
  EXPECT_EQ(s.hasVoice, 1);
  EXPECT_EQ(Voice[s.voice].active, 0);
  // Ten cells take 640 from 4000, leaving 3360; the integer division drops the remainder, giving
  // level 13 and a target of 3328.
  EXPECT_EQ(Voice[s.voice].volumeTarget, (4000 - 640) / 256 * 256);
}

TEST_F(SourcesTest, InactiveSourceKeepsItsVoice) {
  SoundSourceRecord& s = Place(0, 0, 0, 4000);
  UpdateSoundSources();
  s.active = 0;
  // At this distance an active source would fall far below level zero and lose its voice, so
  // keeping it shows that inactive sources are skipped entirely.
  ViewPose.x = 1000 * kCell;
  UpdateSoundSources();
  EXPECT_EQ(s.hasVoice, 1);
  EXPECT_EQ(Voice[s.voice].active, 1);
}

TEST_F(SourcesTest, InitSoundSourcesPlacesThreePresets) {
  // A value other than 32 shows that the set-up rewinds the search itself.
  nextVoice = 50;
  SoundSource[5].active = 0;
  InitSoundSources();
  EXPECT_EQ(nextVoice, 32);
  const std::tuple<int32_t, int32_t, int32_t, int32_t, uint8_t, uint8_t> presets[] = {
      {932 * kCell, 226 * kCell, 160 * kCell, 65536, 64, 41},
      {164 * kCell, 1130 * kCell, 160 * kCell, 32768, 65, 33},
      {128 * kCell, 128 * kCell, 160 * kCell, 16128, 66, 21},
  };
  for (int i = 0; i < 3; ++i) {
    const SoundSourceRecord& s = SoundSource[i];
    EXPECT_EQ(s.active, 1) << i;
    EXPECT_EQ(s.hasVoice, 0) << i;
    EXPECT_EQ(std::make_tuple(s.x, s.y, s.z, s.loudness, s.instrument, s.note), presets[i]) << i;
  }
  for (int i = 3; i < kSoundSourceCount; ++i) EXPECT_EQ(SoundSource[i].active, 0) << i;
}

// --- Voice monitor -------------------------------------------------------------------

class ShowVoicesTest : public test::SoundTest {
 protected:
  ShowVoicesTest() : SoundTest(/*soundCard=*/false) {}
  void SetUp() override {
    SoundTest::SetUp();
    // A font whose glyph g is one pixel of colour g + 1 at its top-left corner, and
    // whose map draws character c as glyph c.
    for (int c = 0; c < kFontMapBytes; ++c) FontMap[c] = static_cast<uint8_t>(c);
    GlyphData = static_cast<uint8_t*>(platform::Allocate(kGlyphDataBytes));
    // Colour g + 1 identifies the glyph and is not zero for glyph 0, so Drawn can tell drawn
    // pixels from cleared ones.
    for (int g = 0; g < kGlyphCount; ++g) GlyphData[kGlyphBytes * g] = static_cast<uint8_t>(g + 1);
    SetGraphicsMode();
    ClearScreen();
    // drawOffset and drawPage must name the same page; both select page 1 here, which leaves page
    // 0 to show any stray drawing.
    PlayerState.drawOffset = kPageBytes;
    PlayerState.drawPage = static_cast<int32_t>(kWindowStart) + kPageBytes;
  }
  void TearDown() override {
    std::memset(FontMap, 0, sizeof FontMap);
    GlyphData = nullptr;
    PlayerState = {};
    SoundTest::TearDown();
  }
  // Every non-zero pixel of a page: (x, y, colour).
  std::set<std::tuple<int, int, int>> Drawn(int page) {
    std::set<std::tuple<int, int, int>> out;
    for (int y = 0; y < 400; ++y) {
      for (int x = 0; x < 320; ++x) {
        // Four neighbouring pixels share one address, one in each plane, with 80 bytes to a line.
        // Pixel (47, 10) is in plane 3 at byte 800 + 11 = 811 of its page.
        uint8_t b = machine().vga().plane(x & 3)[kPageBytes * page + 80 * y + x / 4];
        if (b) out.insert({x, y, b});
      }
    }
    return out;
  }
  // Adds the points the test font should leave for a string. "03" at (0, 0) gives colour 49 at x =
  // 0 and colour 52 at x = 7. A space moves on 7 pixels but adds no point.
  static void Text(std::set<std::tuple<int, int, int>>& out, int x, int y, const std::string& text) {
    for (char ch : text) {
      if (ch != ' ') out.insert({x, y, ch + 1});
      x += 7;
    }
  }
};

TEST_F(ShowVoicesTest, OneLinePerPlayingVoiceTenPixelsApart) {
  Voice[3].active = 1;
  // The 200 units above level 63 must not show: the monitor prints volume / 256.
  Voice[3].volume = 63 * 256 + 200;
  Voice[17].active = 1;
  Voice[17].volume = 5 * 256;
  Voice[17].volumeSlide = kSlideFalling;
  Voice[40].volumeSlide = kSlideRising;  // free: no line
  // Lines are packed in voice order, so voice 63 comes third at y = 20. Its volume of zero still
  // prints as "00".
  Voice[63].active = 1;
  ShowVoices();
  std::set<std::tuple<int, int, int>> want;
  Text(want, 0, 0, "03");
  Text(want, 40, 0, "63");
  Text(want, 0, 10, "17");
  Text(want, 40, 10, "05");
  Text(want, 80, 10, "Volume Slide");
  Text(want, 0, 20, "63");
  Text(want, 40, 20, "00");
  EXPECT_EQ(Drawn(1), want);
  EXPECT_TRUE(Drawn(0).empty()) << "only the draw page";
}

}  // namespace
