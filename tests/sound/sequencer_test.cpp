// sequencer_test.cpp -- MusicTick's row clock, events waiting for their rows, effects,
// speed changes, stuck and finished tracks, and bytes outside the format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sound/module_builder.h"
#include "tests/sound/sound_fixture.h"

namespace {

// Most tests here skip the loader: Use points the global track records at builder data, StartMusic
// resets the clock, and MusicTick is called by hand while the test watches Voice and
// trackPosition. Nothing is mixed until the last test, which runs a loaded file through the whole
// chain.
class SequencerTest : public test::SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    BuildTables();
    SetInstrument(1, std::vector<uint8_t>(4000, 0xC0), 100, 3000);
    SetInstrument(2, std::vector<uint8_t>(4000, 0x40), 0, 3000);
  }
  // Makes the builder's tracks the loaded tracks, all at position 0.
  void Use(const test::ModuleBuilder& m) {
    // The copy comes first because trackData will point into module_'s vectors. It must outlive
    // the ticks, and the caller's builder may not.
    module_ = m;
    for (int t = 0; t < kTrackCount; ++t) {
      trackData[t] = module_.tracks[t].empty() ? nullptr : module_.tracks[t].data();
      trackLength[t] = static_cast<uint32_t>(module_.tracks[t].size());
      // Needed for each new set of tracks, since StartMusic does not rewind them.
      trackPosition[t] = 0;
    }
  }
  static void Ticks(int n) {
    for (int i = 0; i < n; ++i) MusicTick();
  }
  // The 1-based tick on which voice v first plays, within `limit` ticks; 0 if never.
  static int TickVoiceStarts(int v, int limit) {
    // Stops right after the tick that started the voice, so the caller sees the state of that
    // moment. A voice already active gives 1.
    for (int i = 1; i <= limit; ++i) {
      MusicTick();
      if (Voice[v].active) return i;
    }
    return 0;
  }
  test::ModuleBuilder module_;
};

// rowTicks counts up to speed, then the row is played, currentRow moves on and rowTicks returns to
// 0. Between rows, currentRow therefore names the row still to be played.
TEST_F(SequencerTest, FirstRowPlaysOnTheFifthTickAfterStartMusic) {
  test::ModuleBuilder m;
  m.event(0, 0, 48, 40, 1);
  Use(m);
  StartMusic();
  EXPECT_EQ(speed, 5u);
  Ticks(4);
  EXPECT_EQ(Voice[0].active, 0);
  EXPECT_EQ(currentRow, 0u);
  EXPECT_EQ(rowTicks, 4u);
  MusicTick();
  EXPECT_EQ(Voice[0].active, 1);
  EXPECT_EQ(Voice[0].note, 48);
  EXPECT_EQ(Voice[0].instrument, 1);
  // Volumes are held in 256ths: 40 becomes 10240.
  EXPECT_EQ(Voice[0].volume, 40 * 256);
  EXPECT_EQ(currentRow, 1u);
  EXPECT_EQ(rowTicks, 0u);
  EXPECT_EQ(trackPosition[0], 6u);
}

TEST_F(SequencerTest, TrackTPlaysOnVoiceTAndEventsWaitForTheirRow) {
  test::ModuleBuilder m;
  m.event(2, 3, 50, 30, 1);
  m.event(31, 0, 40, 30, 2);
  Use(m);
  StartMusic();
  EXPECT_EQ(TickVoiceStarts(2, 100), 20) << "row 3 is the fourth row, on tick 4 * 5";
  EXPECT_EQ(Voice[31].active, 1);
  EXPECT_EQ(Voice[31].instrument, 2);
  for (int v = 0; v < kVoiceCount; ++v) {
    if (v != 2 && v != 31) {
      EXPECT_EQ(Voice[v].active, 0) << v;
    }
  }
}

TEST_F(SequencerTest, EffectActsOnTheNoteStartedInTheSameEvent) {
  test::ModuleBuilder m;
  m.event(0, 0, 48, 40, 1, kEffectVolumeSlide, 0, 4);
  Use(m);
  StartMusic();
  Ticks(5);
  EXPECT_EQ(Voice[0].volume, 40 * 256);
  EXPECT_EQ(Voice[0].volumeSlide, kSlideFalling);
  // Parameters 0 and 4 mean down to 0 in 4 steps: -10240 / 4 = -2560 a step. The volume above has
  // not moved yet.
  EXPECT_EQ(Voice[0].volumeDelta, -40 * 256 / 4);
  EXPECT_EQ(trackPosition[0], 8u);
}

TEST_F(SequencerTest, NoteZeroWithAnEffectChangesTheSoundingNote) {
  test::ModuleBuilder m;
  m.event(0, 0, 48, 40, 1).event(0, 1, 0, 0, 0, kEffectVibrato, 20, 3);
  Use(m);
  StartMusic();
  Ticks(5);
  // A marker: restarting the note would overwrite it, and MusicTick alone does not advance it.
  Voice[0].position = 777;
  Ticks(5);
  EXPECT_EQ(Voice[0].position, 777u) << "not restarted";
  EXPECT_EQ(Voice[0].note, 48);
  EXPECT_EQ(Voice[0].volume, 40 * 256);
  // The voice stores the effect number times 4.
  EXPECT_EQ(Voice[0].effect, 4 * kEffectVibrato);
  EXPECT_EQ(Voice[0].effectDepth, 20);
  EXPECT_EQ(Voice[0].effectSpeed, 3);
}

TEST_F(SequencerTest, EmptyEventTakesItsSixBytesAndItsRow) {
  test::ModuleBuilder m;
  m.event(0, 0, 0, 0, 0).event(0, 1, 48, 40, 1);
  Use(m);
  StartMusic();
  Ticks(5);
  EXPECT_EQ(Voice[0].active, 0);
  EXPECT_EQ(trackPosition[0], 6u);
  Ticks(5);
  EXPECT_EQ(Voice[0].active, 1);
  EXPECT_EQ(trackPosition[0], 12u);
}

// An event plays when its row equals currentRow, one event per track and row. The second row 0
// event is first looked at in row 1, can no longer match, and blocks the row 1 event behind it.
TEST_F(SequencerTest, SecondEventOnTheSameRowStopsTheTrackForGood) {
  test::ModuleBuilder m;
  m.event(0, 0, 48, 40, 1).event(0, 0, 50, 40, 1).event(0, 1, 52, 40, 1);
  Use(m);
  StartMusic();
  Ticks(5);
  EXPECT_EQ(Voice[0].note, 48);
  Ticks(5 * 100);
  EXPECT_EQ(trackPosition[0], 6u);
  EXPECT_EQ(Voice[0].note, 48);
  // One row in the first five ticks and 100 after that: the clock runs on although the track is
  // stuck.
  EXPECT_EQ(currentRow, 101u);
}

// Row 0 is played on tick 5 at the starting speed. With speed 3 the next rows follow on ticks 8
// and 11; speed 0 steps a row every tick, just as speed 1 does.
TEST_F(SequencerTest, SpeedEffectTakesHoldFromTheNextRow) {
  const struct {
    uint8_t speed;
    std::vector<uint32_t> rowAfterTick;  // currentRow after ticks 1, 2, ...
  } cases[] = {
      {0, {0, 0, 0, 0, 1, 2, 3, 4}},
      {1, {0, 0, 0, 0, 1, 2, 3, 4}},
      {3, {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3}},
      {7, {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 2}},
  };
  for (const auto& c : cases) {
    test::ModuleBuilder m;
    // The second parameter, 99, must have no influence on the speed.
    m.event(4, 0, 0, 0, 0, kEffectSetSpeed, c.speed, 99);
    Use(m);
    StartMusic();
    std::vector<uint32_t> rows;
    for (size_t i = 0; i < c.rowAfterTick.size(); ++i) {
      MusicTick();
      rows.push_back(currentRow);
    }
    EXPECT_EQ(rows, c.rowAfterTick) << "speed " << int{c.speed};
    EXPECT_EQ(speed, c.speed);
    EXPECT_EQ(Voice[4].effect, 0) << "the sequencer keeps effect 15 to itself";
  }
}

TEST_F(SequencerTest, StartMusicAfterTheEndDoesNotRewindTheTracks) {
  test::ModuleBuilder m;
  m.event(0, 0, 48, 40, 1);
  Use(m);
  StartMusic();
  Ticks(20);
  // Clears the active flag, so a replayed note would be seen.
  StopVoice(0);
  StartMusic();
  EXPECT_EQ(currentRow, 0u);
  Ticks(20);
  EXPECT_EQ(Voice[0].active, 0) << "the finished track stays finished";
}

TEST_F(SequencerTest, StopMusicFreezesTheClockButLeavesVoicesSounding) {
  test::ModuleBuilder m;
  m.event(0, 0, 48, 40, 1).event(0, 1, 50, 40, 1);
  Use(m);
  StartMusic();
  // Row 0 plays on tick 5 and two ticks of row 1 pass, which gives the rowTicks of 2 that must
  // survive the 50 ticks after StopMusic.
  Ticks(7);
  StopMusic();
  Ticks(50);
  EXPECT_EQ(rowTicks, 2u);
  EXPECT_EQ(currentRow, 1u);
  EXPECT_EQ(Voice[0].active, 1);
  EXPECT_EQ(Voice[0].note, 48);
}

TEST_F(SequencerTest, EventsCutShortByTheTrackEndNeverPlay) {
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"five bytes", {0, 0, 48, 40, 1}},
      {"an effect event of seven bytes", {0, 0, 48, 40, 1, 9, 0}},
  };
  for (const auto& c : cases) {
    test::ModuleBuilder m;
    m.tracks[6] = c.bytes;
    Use(m);
    // Clears what an earlier case may have left in the voice.
    Voice[6] = VoiceRecord{};
    StartMusic();
    Ticks(50);
    EXPECT_EQ(Voice[6].active, 0) << c.what;
    // The position stays at the start of the incomplete event instead of stepping past the track's
    // end.
    EXPECT_EQ(trackPosition[6], 0u) << c.what;
  }
}

// Notes 80 and 255, instrument 200 and effects 16 and 255 do nothing, yet their events are stepped
// over at full size: 3 * 6 + 2 * 8 = 34 bytes. The valid note on row 5 then shows that the track
// is still in step.
TEST_F(SequencerTest, NotesInstrumentsAndEffectsOutsideTheFormatTakeTheirPlaceOnly) {
  test::ModuleBuilder m;
  m.event(0, 0, 80, 40, 1).event(0, 1, 255, 40, 1).event(0, 2, 48, 40, 200);
  m.event(0, 3, 0, 0, 0, 16, 5, 5).event(0, 4, 0, 0, 0, 255, 5, 5).event(0, 5, 52, 33, 1);
  Use(m);
  StartMusic();
  Ticks(5 * 5);
  EXPECT_EQ(Voice[0].active, 0);
  EXPECT_EQ(trackPosition[0], 6u * 3 + 8u * 2);
  Ticks(5);
  EXPECT_EQ(Voice[0].active, 1);
  EXPECT_EQ(Voice[0].note, 52);
  EXPECT_EQ(Voice[0].effect, 0);
}

TEST_F(SequencerTest, RowsBeyond65535MatchNoEvent) {
  test::ModuleBuilder m;
  m.event(0, 0, 48, 40, 1);
  Use(m);
  StartMusic();
  // Set after StartMusic, which resets the row. The low 16 bits of 65536 are 0, so a comparison
  // cut to 16 bits would wrongly play the waiting row 0 event.
  currentRow = 65536;
  Ticks(5);
  EXPECT_EQ(Voice[0].active, 0);
  EXPECT_EQ(currentRow, 65537u);
}

TEST_F(SequencerTest, LoadedModulePlaysThroughTheMixer) {
  dir_.write("gtheme01.dm", test::TinyTune());
  ASSERT_TRUE(LoadModule("gtheme01.dm"));
  StartMusic();
  int firstSound = 0;
  for (int block = 1; block <= 40 && firstSound == 0; ++block) {
    // The tick comes before the mix, so a note started on tick 5 is already heard in block 5.
    MusicTick();
    RefreshAdvance();
    MixBlock();
    SlideVoices();
    for (int32_t s : MixBuffer) {
      if (s != 0) firstSound = block;
    }
  }
  EXPECT_EQ(firstSound, 5);
}

}  // namespace
