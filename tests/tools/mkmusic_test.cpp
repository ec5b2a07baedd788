// mkmusic_test.cpp -- the music module: file layout, determinism, events, samples and
// tuning, the score notation, the listening player, and the command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/tools_support.h"
#include "tools/mkmusic/cli.h"
#include "tools/mkmusic/instruments.h"
#include "tools/mkmusic/module.h"
#include "tools/mkmusic/player.h"
#include "tools/mkmusic/score.h"
#include "tools/mkmusic/synth.h"
#include "tools/mkmusic/theme.h"

namespace {

using namespace mkmusic;

// Holds the compiled module together with the score it came from and its file image, so tests can
// compare any two of the three.
struct Theme {
  Module module;
  Score score;
  std::vector<uint8_t> bytes;
};

// Builds the theme on first use and keeps it for later tests, which share it read-only. Tests that
// need a module to alter must make their own.
const Theme& Made() {
  static const Theme theme = [] {
    Theme t;
    std::string error;
    // EXPECT rather than ASSERT, since ASSERT returns without a value and this lambda has to
    // return a Theme.
    EXPECT_TRUE(MakeTheme(t.module, error, &t.score)) << error;
    t.bytes = ModuleBytes(t.module);
    return t;
  }();
  return theme;
}

// The top byte is widened to unsigned before its shift: a byte of 128 or more moved up 24 bits
// would not fit a signed int.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }

// --- the file ---

TEST(MusicFile, ThirtyTwoTracksThenOneHundredTwentyEightInstrumentsAndNothingElse) {
  const std::vector<uint8_t>& b = Made().bytes;
  const Module& m = Made().module;
  // Walks the whole file with one offset. Each block moves it on by the length the file itself
  // states, so a wrong length upsets what follows as well.
  size_t at = 0;
  for (int t = 0; t < kTracks; ++t) {
    ASSERT_LE(at + 2, b.size());
    size_t length = size_t{b[at]} << 8 | b[at + 1];  // big-endian
    size_t events = 0;
    // An event takes 6 bytes, or 8 when it has an effect, whose two parameters are stored only
    // then.
    for (const Event& e : m.tracks[t]) events += e.effect ? 8 : 6;
    EXPECT_EQ(length, events) << "track " << t;
    at += 2 + length;
  }
  for (int i = 0; i < kInstruments; ++i) {
    ASSERT_LE(at + kHeaderSize, b.size()) << "instrument " << i;
    const uint8_t* h = b.data() + at;
    // The 65-byte header holds 43 bytes of name, 10 zero bytes, then three little-endian 32-bit
    // numbers at 53, 57 and 61. The track lengths are big-endian, so the two readers must not be
    // exchanged.
    uint32_t length = Le32(h + 53), loopStart = Le32(h + 57), end = Le32(h + 61);
    const Instrument& in = m.instruments[i];
    EXPECT_EQ(length, in.sample.size()) << i;
    EXPECT_EQ(loopStart, in.loopStart) << i;
    EXPECT_EQ(end, in.sampleEnd) << i;
    // The search for the closing zero stops at 43 bytes, so a name that fills its field is not
    // read past its end.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h), std::find(h, h + 43, 0) - h), in.name) << i;
    EXPECT_TRUE(std::all_of(h + 43, h + 53, [](uint8_t v) { return v == 0; })) << "pointer fields of " << i;
    ASSERT_LE(at + kHeaderSize + length, b.size()) << i;
    EXPECT_TRUE(std::equal(in.sample.begin(), in.sample.end(), h + kHeaderSize)) << i;
    at += kHeaderSize + length;
  }
  // Nothing may follow the last sample: the offset has to land exactly on the end.
  EXPECT_EQ(at, b.size());

  // Parses the same bytes back, which proves that writer and reader agree with each other as well
  // as with the layout checked by hand above.
  Module back;
  size_t consumed = 0;
  std::string error;
  ASSERT_TRUE(ParseModule(b, back, consumed, error)) << error;
  EXPECT_EQ(consumed, b.size());
  EXPECT_TRUE(back == m);
}

TEST(MusicFile, LengthsAreBigEndianAndShortFilesAreRefused) {
  Module m;
  // 258 is 0x0102, whose two bytes differ, so a swapped byte order cannot go unnoticed.
  m.tracks[3].assign(43, Event{});  // 43 six-byte events: 258 bytes
  for (int i = 0; i < 43; ++i) m.tracks[3][i].row = static_cast<uint16_t>(i);
  // An event with an effect, so that this track takes 8 bytes and the total below covers both
  // event sizes.
  m.tracks[5] = {Event{7, 12, 30, 2, kVolumeSlide, 0, 9}};
  m.instruments[2].name = "x";
  m.instruments[2].sample = {128, 200, 56};
  m.instruments[2].sampleEnd = 3;
  std::vector<uint8_t> b = ModuleBytes(m);
  // The three empty tracks before track 3 take two length bytes each, which puts its length at
  // bytes 6 and 7.
  EXPECT_EQ(b[6], 0x01);
  EXPECT_EQ(b[7], 0x02);
  // 32 lengths of 2 bytes, 258 and 8 bytes of events, 128 headers of 65 bytes and 3 sample bytes:
  // 64 + 266 + 8320 + 3 = 8653.
  EXPECT_EQ(b.size(), 32 * 2 + 258 + 8 + 128 * 65 + 3u);

  Module back;
  size_t consumed = 0;
  std::string error;
  std::vector<uint8_t> longer = b;
  longer.insert(longer.end(), {1, 2, 3});
  ASSERT_TRUE(ParseModule(longer, back, consumed, error)) << error;
  EXPECT_EQ(consumed, b.size());  // bytes after the last sample are not the module's
  EXPECT_TRUE(back == m);
  // The cuts fall in different places: 1 inside the first track's length, 70 inside track 3's
  // events, 330 just where the instruments begin (64 + 258 + 8), and the last one inside the
  // header of instrument 127.
  for (size_t cut : {size_t{1}, size_t{70}, size_t{330}, b.size() - 1}) {
    std::vector<uint8_t> shorter(b.begin(), b.begin() + static_cast<ptrdiff_t>(cut));
    EXPECT_FALSE(ParseModule(shorter, back, consumed, error)) << cut;
  }
  std::vector<Event> events;
  // Seven bytes: two for the row, then note, volume, instrument and effect, but only one of the
  // effect's two parameters. The decoder must refuse this and not read an eighth byte.
  const uint8_t cutEffect[] = {0, 1, 40, 20, 0, kPitchSlide, 2};
  EXPECT_FALSE(DecodeTrack(cutEffect, sizeof cutEffect, events, error));
}

// Builds the theme a second time and compares it with the shared copy, so anything random or
// carried over from the first build would show.
TEST(MusicFile, SameBytesEveryRun) {
  Module again;
  std::string error;
  ASSERT_TRUE(MakeTheme(again, error)) << error;
  EXPECT_EQ(ModuleBytes(again), Made().bytes);
}

// --- events ---

TEST(MusicEvents, EveryEventIsWellFormed) {
  const Module& m = Made().module;
  const Score& s = Made().score;
  // Includes the echo tracks, since they are entries of the score too; a track that the score does
  // not name must be empty.
  std::set<int> played;
  for (const ScoreTrack& t : s.tracks) played.insert(t.number);
  const std::set<int> effects = {kNoEffect, kVibrato, kFineVibrato, kPitchSlide, kVolumeSlide, kSetSpeed};
  for (int t = 0; t < kTracks; ++t) {
    SCOPED_TRACE("track " + std::to_string(t));
    const std::vector<Event>& track = m.tracks[t];
    if (!played.count(t)) {
      EXPECT_TRUE(track.empty());
      continue;
    }
    ASSERT_FALSE(track.empty());
    int note = 0;  // sounding note, as the voice will have it once slides end
    // lastRow starts at -1 so that an event on row 0 passes the strict comparison below. slideEnds
    // is kept in blocks, not rows.
    long lastRow = -1, slideEnds = 0;
    for (const Event& e : track) {
      SCOPED_TRACE("row " + std::to_string(e.row));
      // Strictly greater: a track can hold only one event per row.
      EXPECT_GT(long{e.row}, lastRow);
      lastRow = e.row;
      EXPECT_LT(e.note, kNotes);
      EXPECT_TRUE(effects.count(e.effect)) << int{e.effect};
      // Note 0 means that no new note starts, so volume and instrument matter only in this branch.
      if (e.note) {
        EXPECT_LE(e.volume, kMaxVolume);
        EXPECT_LT(e.instrument, kInstruments);
        EXPECT_FALSE(m.instruments[e.instrument].sample.empty()) << "instrument " << int{e.instrument};
        note = e.note;
      } else if (e.effect != kSetSpeed) {
        EXPECT_NE(e.effect, kNoEffect) << "an event that does nothing";
        EXPECT_NE(note, 0) << "an effect with no note sounding";
      }
      // Rows are turned into blocks, the unit in which slides are timed: at speed 6, row 2 starts
      // at block 12.
      long block = long{e.row} * s.speed;
      switch (e.effect) {
        case kSetSpeed:
          // The speed may be set only once, at the very start on track 0, because one speed is
          // used above for turning every row into blocks.
          EXPECT_EQ(t, 0);
          EXPECT_EQ(e.row, 0);
          EXPECT_EQ(e.param1, s.speed);
          break;
        case kVolumeSlide:
          EXPECT_LE(e.param1, kMaxVolume);
          EXPECT_GT(e.param2, 0);
          break;
        case kPitchSlide:
          EXPECT_GT(e.param2, 0);
          EXPECT_GE(block, slideEnds) << "a slide measured from a note that has not arrived";
          // The parameter is a signed count of semitones stored in a byte: 0xFE moves the note
          // down by 2. The running note has to stay between 1 and the top of the note table.
          note += static_cast<int8_t>(e.param1);
          EXPECT_GE(note, 1);
          EXPECT_LT(note, kNotes);
          // At speed 6, a slide of 18 blocks on row 2 starts at block 12 and counts as done at 31.
          // Row 5, at block 30, is too early for the next slide; row 6, at 36, is not. A new note
          // does not reset this.
          slideEnds = block + e.param2 + 1;  // a rounded slide takes one block more
          break;
        case kFineVibrato:
          EXPECT_LE(e.param1, 127) << "fine vibrato reads its depth as a signed byte";
          break;
      }
    }
  }
  ASSERT_FALSE(m.tracks[0].empty());
  EXPECT_EQ(m.tracks[0][0].effect, kSetSpeed);
}

TEST(MusicEvents, LoopedNotesAreFadedOutBeforeTheMusicEnds) {
  // A looping sample sounds until its voice is silenced; when the tracks run out nothing
  // else will stop it.
  const Module& m = Made().module;
  for (int t = 0; t < kTracks; ++t) {
    bool looping = false;
    for (const Event& e : m.tracks[t]) {
      // A loopStart of 0 marks a one-shot, which stops by itself. The note is looked at before the
      // effect because one event can start a looping note and fade it out.
      if (e.note) looping = m.instruments[e.instrument].loopStart != 0;
      if (e.effect == kVolumeSlide && e.param1 == 0) looping = false;
    }
    EXPECT_FALSE(looping) << "track " << t << " ends on a looping note";
  }
}

TEST(MusicEvents, PassesRepeatAndFitTheRowRange) {
  const Module& m = Made().module;
  const Score& s = Made().score;
  // With a single pass there would be nothing to compare, and the test would prove nothing.
  ASSERT_GT(s.passes, 1);
  for (const ScoreTrack& t : s.tracks) {
    // Echo tracks are derived from another track when the passes are arranged, so they are left
    // out here.
    if (t.echoOf >= 0) continue;
    const std::vector<Event>& track = m.tracks[t.number];
    // Track 0 begins with the event that sets the speed. It belongs to no pass and is skipped by
    // starting at 1.
    size_t perPass = s.pass[t.number].size(), first = t.number == 0 ? 1 : 0;
    ASSERT_EQ(track.size(), first + perPass * s.passes) << t.name;
    for (size_t i = 0; i < perPass; ++i) {
      // Takes the same event from the first and the last pass. With 2 passes of 16 rows, their
      // rows must differ by exactly 16.
      Event a = track[first + i], b = track[first + perPass * (s.passes - 1) + i];
      EXPECT_EQ(b.row - a.row, (s.passes - 1) * s.passRows) << t.name;
      // Once the rows are made equal, one comparison covers all the other fields.
      a.row = b.row;
      EXPECT_TRUE(a == b) << t.name;
    }
  }
}

// --- instruments ---

TEST(MusicInstruments, SamplesHaveHeadroomAndLoopsLieInside) {
  const Module& m = Made().module;
  std::set<int> used;
  for (const InstrumentRecipe& recipe : InstrumentRecipes()) used.insert(recipe.number);
  // These three slots must be filled even if the score never plays them, since the cave's sound
  // sources rely on them.
  for (int source : {64, 65, 66}) EXPECT_TRUE(used.count(source)) << "the cave's sound sources play " << source;
  for (int i = 0; i < kInstruments; ++i) {
    SCOPED_TRACE("instrument " + std::to_string(i));
    const Instrument& in = m.instruments[i];
    // A slot without a recipe must be wholly empty, with both positions at 0.
    if (!used.count(i)) {
      EXPECT_TRUE(in.sample.empty());
      EXPECT_EQ(in.loopStart, 0u);
      EXPECT_EQ(in.sampleEnd, 0u);
      continue;
    }
    ASSERT_FALSE(in.sample.empty());
    auto [lo, hi] = std::minmax_element(in.sample.begin(), in.sample.end());
    // Samples are unsigned bytes with silence at 128, so the peak is the larger distance on either
    // side: bytes from 28 to 228 give 100.
    int peak = std::max(128 - *lo, *hi - 128);
    EXPECT_LE(peak, kSamplePeak);
    EXPECT_GE(peak, kSamplePeak * 3 / 4) << "the sample should use the bytes' range";
    EXPECT_LE(in.sampleEnd, in.sample.size());
    // At least 8 bytes must lie beyond sampleEnd. For a one-shot they are close to silence; for a
    // loop they repeat its beginning.
    EXPECT_GE(in.sample.size() - in.sampleEnd, 8u) << "room for a read at or just past the end";
    if (in.loopStart == 0) {
      // Covers the last 8 bytes before the end as well as those after it, so a voice that stops at
      // sampleEnd does so without a click.
      for (uint32_t p = in.sampleEnd - 8; p < in.sample.size(); ++p)
        EXPECT_LE(std::abs(in.sample[p] - 128), 1) << "a one-shot ends in silence, at " << p;
      continue;
    }
    EXPECT_LT(in.loopStart, in.sampleEnd);
    // Longer than a block at the highest note, so a block never wraps round the loop twice.
    EXPECT_GE(in.sampleEnd - in.loopStart, (NoteStep(kNotes - 1) * 370 >> 16) + 1);
    // Seamless: crossing from the loop's end to its start is no bigger a step than the
    // loop takes anywhere inside, and the bytes after the end continue the loop.
    int inside = 0;
    // Finds the largest step between neighbouring bytes inside the loop, the yardstick for the
    // jump from its last byte back to its first.
    for (uint32_t p = in.loopStart; p + 1 < in.sampleEnd; ++p) inside = std::max(inside, std::abs(in.sample[p + 1] - in.sample[p]));
    EXPECT_LE(std::abs(in.sample[in.loopStart] - in.sample[in.sampleEnd - 1]), inside);
    // The bytes past the end must equal the loop's first ones, so a read that runs slightly over
    // hears what it would after wrapping.
    for (uint32_t g = 0; g < in.sample.size() - in.sampleEnd; ++g) EXPECT_EQ(in.sample[in.sampleEnd + g], in.sample[in.loopStart + g]);
  }
}

// An octave is 1200 cents: 440 against 220 gives 1200. The result is positive when hz is higher
// than wanted.
double Cents(double hz, double wanted) { return 1200 * std::log2(hz / wanted); }

TEST(MusicInstruments, PitchedSamplesSoundTheirNotes) {
  // Measured from the sample itself, every note the score plays on an instrument must sound
  // its musical pitch through the note table: note n is MIDI key n + transpose.
  const Module& m = Made().module;
  for (const InstrumentRecipe& recipe : InstrumentRecipes()) {
    if (!recipe.pitched) continue;
    SCOPED_TRACE(recipe.key);
    const Instrument& in = m.instruments[recipe.number];
    // The length of one cycle in sample bytes that the recipe intends; the measured period is
    // compared with it.
    const double expected = CycleBytes(recipe);
    // A looped sample is measured from its loop, which is the part that keeps sounding. A one-shot
    // is measured 0.05 seconds in, counted at its home note's byte rate, to get past its start.
    size_t from = in.loopStart ? in.loopStart : static_cast<size_t>(0.05 * NoteByteRate(recipe.home));
    size_t span = static_cast<size_t>(40 * expected);
    // Forty cycles are compared with a copy shifted by up to 1.18 cycles, so two further cycles
    // have to fit before the sample ends.
    ASSERT_LT(from + span + 2 * expected, in.sampleEnd);
    // The search runs from 0.85 to 1.18 of the expected period. That is less than an octave either
    // way, so half or double the period cannot be mistaken for it.
    double period = tools_test::PeriodOf(in.sample, from, span, 0.85 * expected, 1.18 * expected);
    // Pitch goes as the inverse of the period, so expected over measured gives the error in cents
    // with the right sign.
    EXPECT_NEAR(Cents(expected, period), 0.0, 6.0) << "period " << period << ", wanted " << expected;

    // Gathers each note once from the compiled tracks, echoes included, so a note that is played
    // often is tested only once.
    std::set<int> notes;
    for (const auto& track : m.tracks)
      for (const Event& e : track)
        if (e.note && e.instrument == recipe.number) notes.insert(e.note);
    for (int note : notes) {
      // NoteStep is 16.16 fixed point, in sample bytes per output sample. Times the output rate it
      // gives bytes per second, and divided by the bytes of one cycle, hertz.
      double hz = NoteStep(note) / 65536.0 * kOutputRate / period;
      // For the pad, whose transpose is 24, note 33 is key 57, the A below middle C, at 220 Hz.
      EXPECT_NEAR(Cents(hz, KeyHz(note + recipe.transpose)), 0.0, 8.0) << "note " << note;
    }
  }
}

// --- the score notation ---

Score MustParse(const std::string& text) {
  Score s;
  std::string error;
  // Tests that look for a position in later errors count on the name test.txt given here.
  EXPECT_TRUE(ParseScore(text, "test.txt", s, error)) << error;
  return s;
}

const std::string kHead =
    "speed 6\nbar 4\npasses 2\n"
    "track 2 lead pad 30\n"
    "track 5 beat kick 20\n"
    "echo 7 lead-echo lead 3 50%\n";

TEST(MusicScore, TokensBecomeEvents) {
  // The tune lasts 12 rows and the hits 3 * 4 = 12. The closing '-' rests for the remaining 4 of
  // the section's 16 rows.
  Score s = MustParse(kHead +
                      "phrase tune  A3@10>20:100/2 ^-2:18 . | C#4=bell%40:80/3 >0:12\n"
                      "             | E4~3:9/2 &G4:5/2\n"
                      "phrase hits  x/2 n30@9/2\n"
                      "section one 4\n"
                      "  lead  tune -\n"
                      "  beat  hits*3 -\n"
                      "form one\n");
  EXPECT_EQ(s.passRows, 16);
  // pad: MIDI key minus 24; bell: minus 36; kick: its home note, or a raw number.
  const std::vector<Event> lead = {
      {0, 57 - 24, 10, 0, kVolumeSlide, 20, 100}, {2, 0, 0, 0, kPitchSlide, 0xFE, 18},
      {4, 61 - 36, 30, 2, kFineVibrato, 40, 80}, {7, 0, 0, 0, kVolumeSlide, 0, 12},
      {8, 64 - 24, 30, 0, kVibrato, 3, 9}, {10, 0, 0, 0, kPitchSlide, 3, 5}};
  // A3 is key 57 and becomes note 33; the glide from E4 to G4 becomes a slide of +3 over 5 blocks.
  // '=bell' and '@10' hold for one token only: E4 is back on the pad at the track's volume of 30.
  EXPECT_EQ(s.pass[2], lead);
  // Home note and slot come from the instrument table, so retuning the kick does not break this
  // test.
  const int kick = FindInstrument("kick")->home, k = FindInstrument("kick")->number;
  const std::vector<Event> beat = {{0, static_cast<uint8_t>(kick), 20, static_cast<uint8_t>(k), 0, 0, 0},
                                   {2, 30, 9, static_cast<uint8_t>(k), 0, 0, 0},
                                   {4, static_cast<uint8_t>(kick), 20, static_cast<uint8_t>(k), 0, 0, 0},
                                   {6, 30, 9, static_cast<uint8_t>(k), 0, 0, 0},
                                   {8, static_cast<uint8_t>(kick), 20, static_cast<uint8_t>(k), 0, 0, 0},
                                   {10, 30, 9, static_cast<uint8_t>(k), 0, 0, 0}};
  // 'x' plays the home note at the track's volume of 20, while 'n30@9' gives note and volume
  // itself; the pair starts again every 4 rows.
  EXPECT_EQ(s.pass[5], beat);
}

TEST(MusicScore, ArrangedPassesSpeedAndEchoes) {
  // The gain doubles note volumes and slide targets alike: @10 becomes 20 and >4 becomes 8. The
  // slide's length of 6 blocks stays as it is.
  Score s = MustParse(kHead + "gain 200%\nphrase tune A3@10/2 >4:6/2\nsection one 1\n  lead tune\nform one\n");
  std::array<std::vector<Event>, kTracks> tracks;
  std::string error;
  ASSERT_TRUE(ArrangeTracks(s, tracks, error)) << error;
  ASSERT_FALSE(tracks[0].empty());
  // Row 0 holds only the speed. The score's own rows therefore start at row 1 in the arranged
  // tracks.
  EXPECT_EQ(tracks[0][0], (Event{0, 0, 0, 0, kSetSpeed, 6, 0}));
  const std::vector<Event> lead = {{1, 33, 20, 0, 0, 0, 0}, {3, 0, 0, 0, kVolumeSlide, 8, 6},
                                   {5, 33, 20, 0, 0, 0, 0}, {7, 0, 0, 0, kVolumeSlide, 8, 6}};
  // The pass is 4 rows long, so the second one begins at 1 + 4 = 5.
  EXPECT_EQ(tracks[2], lead);
  const std::vector<Event> echo = {{4, 33, 10, 0, 0, 0, 0}, {6, 0, 0, 0, kVolumeSlide, 4, 6},
                                   {8, 33, 10, 0, 0, 0, 0}, {10, 0, 0, 0, kVolumeSlide, 4, 6}};
  // Each event is 3 rows later than its source and has half its volume after the gain: 20 becomes
  // 10 and 8 becomes 4. The echo's second pass starts at row 8.
  EXPECT_EQ(tracks[7], echo);
  // A sample of the tracks the score leaves alone; none may receive an event.
  for (int t : {1, 3, 4, 6, 8, 31}) EXPECT_TRUE(tracks[t].empty()) << t;
}

// Every kind of fault, with the place it is reported at (the head takes lines 1..6).
TEST(MusicScore, FaultsNameFileLineAndColumnWhatIsWrongAndWhatWasExpected) {
  // The field at is the expected line and column, counted from 1.
  struct Case {
    const char* score;
    const char* at;
    const char* message;
  } cases[] = {
      // statements
      {"tempo 5\n", "7:1", "unknown statement 'tempo'; expected one of"},
      {"speed 300\n", "7:7", "the speed is '300'; expected a whole number 1..255"},
      {"bar\n", "7:4", "'bar' with 0 values; expected 'bar N'"},
      {"gain 500%\n", "7:6", "expected a percentage 1%..400%"},
      {"track 40 x pad 1\n", "7:7", "the track number is '40'; expected a whole number 0..31"},
      {"track 9 x pad 64\n", "7:15", "the track's volume is '64'; expected a whole number 0..63"},
      {"track 9 lead pad 1\n", "7:9", "track name 'lead' is taken"},
      {"track 2 other pad 1\n", "7:7", "track 2 is defined twice"},
      {"track 9 x harp 1\n", "7:11", "unknown instrument 'harp'"},
      {"echo 9 e nobody 3 50%\n", "7:10", "the echo's source 'nobody'; expected a track defined before it"},
      {"echo 9 e lead 3 150%\n", "7:17", "expected a percentage 1%..100%"},
      {"wave w 128 a.wav\n", "7:8", "the instrument slot is '128'; expected a whole number 0..127"},
      {"wave w 0 a.wav\n", "7:8", "slot 0 already holds 'pad'"},
      {"wave pad 20 a.wav\n", "7:6", "a synthesized instrument's name"},
      {"wave w 20 a.wav pitch H4\n", "7:23", "expected a note name such as A4"},
      {"wave w 20 a.wav loop 9 4\n", "7:24", "expected an end after its start"},
      {"wave w 20 a.wav fast\n", "7:17", "expected 'pitch KEY', 'base N' or 'loop START END'"},
      {"| A3/4\n", "7:1", "a bar line that continues no phrase"},
      {"form\n", "7:5", "an empty form"},
      // the form and sections
      {"phrase p A3/4\nsection s 1\n  lead p\nform t\n", "10:6", "unknown section 't'"},
      {"phrase p A3/4\nsection s 1\n  nobody p\nform s\n", "9:3", "unknown track 'nobody'"},
      {"phrase p A3/4\nsection s 1\n  lead-echo p\nform s\n", "9:3", "is an echo and plays no phrases"},
      {"phrase p x/4\nsection s 1\n  beat p\n  beat p\nform s\n", "10:3", "plays twice in section 's'"},
      {"phrase p A3/4\nsection s 2\n  lead p\nform s\n", "9:3", "fills 4 rows of section 's'; expected exactly its 8 rows"},
      {"phrase p A3/4\nsection s 1\n  lead q\nform s\n", "9:8", "unknown phrase 'q'"},
      {"phrase p A3/4\nsection s 1\n  lead p*x\nform s\n", "9:10", "expected NAME*N"},
      // phrases and tokens
      {"phrase p A3/3 | A3/1\nsection s 1\n  lead p\nform s\n", "7:15", "a bar line after row 3 of phrase 'p'"},
      {"phrase p A3/3\nsection s 1\n  lead p\nform s\n", "7:8", "phrase 'p' lasts 3 rows; expected whole bars of 4 rows"},
      {"phrase p A/4\nsection s 1\n  lead p\nform s\n", "7:10", "a note without its octave"},
      {"phrase p A9/4\nsection s 1\n  lead p\nform s\n", "7:10", "note number 105; expected a note that maps into 1..79"},
      {"phrase p D4/4\nsection s 1\n  beat p\nform s\n", "7:10", "instrument 'kick' has no pitch"},
      {"phrase p ./2 A3@64/2\nsection s 1\n  lead p\nform s\n", "7:17", "a volume out of range; expected @0..@63"},
      {"phrase p A3=harp/4\nsection s 1\n  lead p\nform s\n", "7:13", "unknown instrument 'harp'"},
      {"phrase p A3>99:5/4\nsection s 1\n  lead p\nform s\n", "7:12", "expected >LEVEL:BLOCKS, level 0..63"},
      {"phrase p A3>9:0/4\nsection s 1\n  lead p\nform s\n", "7:12", "a slide over 0 blocks"},
      {"phrase p A3^+200:5/4\nsection s 1\n  lead p\nform s\n", "7:12", "S up to 127"},
      {"phrase p A3~300:5/4\nsection s 1\n  lead p\nform s\n", "7:12", "a vibrato depth of 300; expected 0..255"},
      {"phrase p A3%200:5/4\nsection s 1\n  lead p\nform s\n", "7:12", "a vibrato depth of 200; expected 0..127"},
      {"phrase p A3~3:300/4\nsection s 1\n  lead p\nform s\n", "7:12", "second value of 300; expected 0..255"},
      {"phrase p A3/0 ./3\nsection s 1\n  lead p\nform s\n", "7:12", "expected /ROWS, at least 1"},
      {"phrase p A3>9:5^+1:2/4\nsection s 1\n  lead p\nform s\n", "7:16", "cannot read '^+1:2/4'"},
      {"phrase p ?/4\nsection s 1\n  lead p\nform s\n", "7:10", "is neither a note nor an effect"},
      {"phrase p &A3/4\nsection s 1\n  lead p\nform s\n", "7:10", "a glide with no named note sounding"},
      {"phrase p A3/2 &A3/2\nsection s 1\n  lead p\nform s\n", "7:15", "a glide to the note that sounds"},
      {"phrase p A3@40/4\nsection s 1\n  lead p\nform s\ngain 200%\n", "7:10", "a volume of 80 at a gain of 200% is above 63"},
  };
  for (const Case& c : cases) {
    Score s;
    std::string error;
    EXPECT_FALSE(ParseScore(kHead + c.score, "song.txt", s, error)) << c.score;
    // rfind with position 0 can match only at the very start, so the message has to begin with
    // file, line and column.
    EXPECT_EQ(error.rfind("song.txt:" + std::string(c.at) + ": ", 0), 0u) << c.score << " gave: " << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.score << " gave: " << error;
  }
  Score s;
  std::string error;
  EXPECT_FALSE(ParseScore("bar 4\n", "x.txt", s, error));
  EXPECT_EQ(error, "x.txt:2:1: the score sets no speed; expected a line 'speed N', N from 1 to 255");
}

// What the format cannot hold, or the sequencer cannot follow, once the passes and echoes
// are laid out: refused at compile time, at the token that makes it.
TEST(MusicScore, ArrangingRefusesWhatTheFormatCannotHold) {
  // These scores parse without fault; their errors arise only when passes and echoes are laid out,
  // so the position has to survive from parsing to arranging.
  struct Case {
    const char* score;
    const char* at;
    const char* message;
  } cases[] = {
      // The second slide starts 1 row (6 blocks) after one of 18 blocks.
      {"phrase p A3 ^+2:18 ^+2:3/2\nsection s 1\n  lead p\nform s\n", "7:20", "starts before the previous one ends"},
      {"phrase p A3 ^+60:3/3\nsection s 1\n  lead p\nform s\n", "7:13", "goes to note number 93"},
      {"phrase p >9:3/4\nsection s 1\n  lead p\nform s\n", "7:10", "before any note"},
      {"passes 30000\nphrase p A3/4\nsection s 1\n  lead p\nform s\n", "8:10", "expected the music to end by row 65535"},
      {"passes 3000\nphrase p A3 A3 A3 A3\nsection s 1\n  lead p\nform s\n", "4:1", "bytes of events; expected at most 65535"},
  };
  for (const Case& c : cases) {
    Score s = MustParse(kHead + c.score);
    std::array<std::vector<Event>, kTracks> tracks;
    std::string error;
    EXPECT_FALSE(ArrangeTracks(s, tracks, error)) << c.score;
    EXPECT_EQ(error.rfind("test.txt:" + std::string(c.at) + ": ", 0), 0u) << c.score << " gave: " << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.score << " gave: " << error;
  }
}

// --- the player ---

// A module with one instrument: `sample` looping from `loopStart` (0: one-shot), and the
// given events on track 0.
Module OneVoice(std::vector<uint8_t> sample, uint32_t loopStart, std::vector<Event> events) {
  // The sample goes into slot 1, so the events passed in must name instrument 1.
  Module m;
  // The size has to be read before the sample is moved from, two lines below.
  m.instruments[1].sampleEnd = static_cast<uint32_t>(sample.size());
  m.instruments[1].loopStart = loopStart;
  m.instruments[1].sample = std::move(sample);
  m.tracks[0] = std::move(events);
  return m;
}

TEST(MusicPlayer, FollowsTheSequencerAndVoiceRules) {
  const std::vector<uint8_t> square = [] {
    std::vector<uint8_t> s(20000);
    // Fifty bytes low, fifty bytes high: the wave is never at 128, so a block that plays any of it
    // is heard.
    for (size_t i = 0; i < s.size(); ++i) s[i] = (i / 50) % 2 ? 228 : 28;  // +-100
    return s;
  }();
  // Note 41 reads about one byte per sample (20000 bytes last 54 blocks); any level above
  // 0 is heard, and a free voice adds exactly nothing. Block 0 is the card's silence
  // fill, block k the k-th sound interrupt's.
  struct Case {
    // Names the case in a failure message through SCOPED_TRACE.
    const char* what;
    std::vector<Event> events;
    uint32_t loopStart;
    int sounding;  // first block with sound
    int silentFrom;  // first block silent again (-1: still sounding at block 60)
  } cases[] = {
      {"row 0 plays on the fifth tick", {{0, 41, 32, 1, 0, 0, 0}}, 0, 5, 59},
      {"speed 10 from the next row", {{0, 0, 0, 0, kSetSpeed, 10, 0}, {2, 41, 32, 1, 0, 0, 0}}, 0, 5 + 10 + 10, -1},
      {"a slide to 0 ends the voice", {{0, 41, 32, 1, kVolumeSlide, 0, 8}}, 0, 5, 5 + 8},
      {"a loop keeps sounding", {{0, 41, 32, 1, 0, 0, 0}}, 1000, 5, -1},
  };
  // The block numbers follow from the start at block 5. A one-shot of 54 blocks is over at 59.
  // With speed 10 set on row 0, row 1 falls on block 15 and row 2 on 25. A fade over 8 blocks ends
  // at 13.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RenderStats stats;
    std::vector<uint8_t> out = RenderModule(OneVoice(square, c.loopStart, c.events), 60, &stats);
    // The largest distance from 128 within one block; 0 means every sample of it is exact silence.
    auto loud = [&](int block) {
      int peak = 0;
      for (int i = 0; i < kBlockSamples; ++i) peak = std::max(peak, std::abs(out[block * kBlockSamples + i] - 128));
      return peak;
    };
    for (int b = 0; b < 60; ++b) {
      // A negative silentFrom means that the voice is still sounding when the render stops.
      bool sounding = b >= c.sounding && (c.silentFrom < 0 || b < c.silentFrom);
      if (sounding) EXPECT_GE(loud(b), 1) << "block " << b;
      else EXPECT_EQ(loud(b), 0) << "block " << b;
    }
    EXPECT_EQ(stats.wrapped, 0u);
  }
  // One block at level 63 of note 48 (step 1 + 33127/65536): byte k of the block reads
  // sample byte floor(k * step), and a byte b gives ((b - 128) * 63 >> 6) >> 2.
  std::vector<uint8_t> ramp(4000);
  // Each byte tells its own position modulo 256, so the output shows which sample byte was read.
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i % 256);
  std::vector<uint8_t> out = RenderModule(OneVoice(ramp, 0, {{0, 48, 63, 1, 0, 0, 0}}), 6);
  for (int k = 0; k < kBlockSamples; ++k) {
    // Traced for k = 2: the step is 98663, and 2 * 98663 >> 16 = 3, so byte 3 is read. Then (3 -
    // 128) * 63 = -7875, >> 6 gives -124, >> 2 gives -31, and the output is 97. The shifts round
    // down, towards minus infinity.
    int b = ramp[(static_cast<uint64_t>(k) * NoteStep(48)) >> 16];
    ASSERT_EQ(out[5 * kBlockSamples + k], (((((b - 128) * 63) >> 6) >> 2) + 128) & 0xFF) << k;
  }
}

// Mean square of the samples in [from, to) seconds, in dB of full scale.
double LevelDb(const std::vector<uint8_t>& x, double from, double to) {
  double sum = 0;
  // The end is capped at the length of the sound. The start is not, so from has to lie before it
  // and before to.
  size_t a = static_cast<size_t>(from * kOutputRate), b = std::min(x.size(), static_cast<size_t>(to * kOutputRate));
  for (size_t i = a; i < b; ++i) sum += (x[i] - 128.0) * (x[i] - 128.0);
  // 128 is full scale. The tiny addend keeps the logarithm finite: pure silence gives -120 dB.
  return 10 * std::log10(sum / static_cast<double>(b - a) / (128.0 * 128.0) + 1e-12);
}

TEST(MusicPlayer, ThePieceSoundsEverywhereWithoutWrapping) {
  const Score& s = Made().score;
  // One row lasts speed blocks of kBlockSamples samples each.
  const double rowSeconds = double(s.speed) * kBlockSamples / kOutputRate;
  RenderStats stats;
  // Two passes: the start of the second shows the seam.
  std::vector<uint8_t> out = RenderModule(Made().module, (1 + 2 * s.passRows) * s.speed, &stats);
  // A sum of voices outside the byte range would come out at the wrong end of it, as loud noise,
  // so not one sample may do so.
  EXPECT_EQ(stats.wrapped, 0u);
  // Together with the next check this brackets the loudness: some headroom below 128, yet not so
  // quiet that the range goes unused.
  EXPECT_LT(stats.peak, 112);
  EXPECT_GT(stats.peak, 48);
  for (const ScoreSection& section : s.form) {
    // The added 1 is the row before the music, which holds the speed.
    double from = (1 + section.firstRow) * rowSeconds, to = from + section.rows * rowSeconds;
    EXPECT_GT(LevelDb(out, from, to), -36.0) << section.name;
  }
  // Nothing falls silent after the start, across the seam into the second pass either:
  // no stretch of two seconds is very quiet, no quarter second is all silence.
  const double seconds = out.size() / double(kOutputRate);
  // The windows last two seconds but move by one, so a quiet stretch cannot hide across a boundary
  // between them.
  for (double t = 1; t + 2 < seconds; t += 1) EXPECT_GT(LevelDb(out, t, t + 2), -60.0) << t << " s";
  const size_t quarter = kOutputRate / 4;
  size_t silentRun = 0, longest = 0, longestAt = 0;
  for (size_t i = kOutputRate; i < out.size(); ++i) {
    // 127 counts as silence beside 128 because the mixer's shifts round down: an input of -1 stays
    // -1 instead of becoming 0.
    silentRun = out[i] == 128 || out[i] == 127 ? silentRun + 1 : 0;
    // longestAt moves along with the run, so it ends up at the last sample of the longest silence,
    // not at its start.
    if (silentRun > longest) longest = silentRun, longestAt = i;
  }
  EXPECT_LT(longest, quarter) << "silent until " << longestAt / double(kOutputRate) << " s";
}

TEST(MusicPlayer, TheBeatIsTheScoresTempo) {
  // Onsets of the section with drums repeat with the beat: 4 rows of `speed` blocks.
  const Score& s = Made().score;
  // Looks the section up by its name, B, so renaming it in the score has to be followed here.
  auto drums = std::find_if(s.form.begin(), s.form.end(), [](const ScoreSection& x) { return x.name == "B"; });
  ASSERT_NE(drums, s.form.end());
  std::vector<uint8_t> out = RenderModule(Made().module, (1 + drums->firstRow + drums->rows) * s.speed);
  // Energy is measured over half blocks, which gives two frames per block of the sequencer.
  const int frame = kBlockSamples / 2;
  // Skips the row before the music and every section before this one, so their onsets do not
  // count.
  const size_t first = size_t{1u + drums->firstRow} * s.speed * kBlockSamples;
  std::vector<double> energy;
  for (size_t at = first; at + frame <= out.size(); at += frame) {
    double e = 0;
    // The differences between neighbouring samples favour the sharp attack of a drum; the plain
    // level is added at a fifth of its weight.
    for (int i = 1; i < frame; ++i) e += std::abs(out[at + i] - out[at + i - 1]) + std::abs(out[at + i] - 128.0) * 0.2;
    energy.push_back(std::log(1 + e));
  }
  std::vector<double> onset(energy.size(), 0.0);
  // Keeps only the rises in energy: a beat shows where a sound starts, and its decay must not
  // count.
  for (size_t i = 1; i < energy.size(); ++i) onset[i] = std::max(0.0, energy[i] - energy[i - 1]);
  // Four rows, speed blocks per row, two frames per block: 48 frames at speed 6.
  const int beat = 4 * s.speed * 2;  // frames
  int best = 0;
  double bestScore = -1;
  // The range excludes half a beat and two beats, which could correlate as strongly as the beat
  // itself. With 48 frames it runs from 28 to 72.
  for (int lag = beat / 2 + 4; lag <= beat * 3 / 2; ++lag) {
    double sum = 0;
    for (size_t i = 0; i + lag < onset.size(); ++i) sum += onset[i] * onset[i + lag];
    // Larger lags have fewer products to add, so the mean is compared and not the sum.
    sum /= static_cast<double>(onset.size() - lag);
    if (sum > bestScore) bestScore = sum, best = lag;
  }
  // One frame of error is allowed, since an onset may fall on either side of a frame's edge.
  EXPECT_NEAR(best, beat, 1) << "strongest repetition " << best << " frames of " << frame << " samples";
  // The same comparison in beats per minute, from the number of samples in a beat.
  EXPECT_NEAR(60.0 * kOutputRate / (best * frame), 60.0 * kOutputRate / (4.0 * s.speed * kBlockSamples), 1.6);
}

// --- the command line ---

TEST(MusicCli, ExitStatusAndMessages) {
  // Status 2 is for arguments the tool cannot accept, status 1 for files and directories it cannot
  // use.
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {{"--bogus"}, 2, "unknown argument"},
      {{"--out"}, 2, "needs a value"},
      {{"--render", "x.wav", "--seconds", "0"}, 2, "--seconds"},
      {{"--render", "x.wav", "--seconds", "ten"}, 2, "--seconds"},
      // Seconds are decimal: no hex, exponent, sign or infinity.
      {{"--render", "x.wav", "--seconds", "0x1p3"}, 2, "--seconds"},
      {{"--render", "x.wav", "--seconds", "1e1"}, 2, "--seconds"},
      {{"--render", "x.wav", "--seconds", "+3"}, 2, "--seconds"},
      {{"--render", "x.wav", "--seconds", "inf"}, 2, "--seconds"},
      {{"--render", "x.wav", "--seconds", "."}, 2, "--seconds"},
      {{"--render", "x.wav", "--seconds", ""}, 2, "needs a value"},
      {{"--seconds", "3"}, 2, "go with --render"},
      {{"--render", "x.wav", "--module", "a.dm", "--out", "d"}, 2, "not both"},
      {{"--render", "x.wav", "--module", "/nonexistent/none.dm"}, 1, "/nonexistent/none.dm"},
      {{"--out", "/dev/null/dir"}, 1, "/dev/null/dir"},  // cannot be made, even by root
      {{"--score", "/"}, 1, "/: a directory, not a regular file"},
      {{"--info", "/"}, 1, "/: a directory, not a regular file"},
      {{"--import", "/"}, 1, "/: a directory, not a regular file"},
      {{"--info", "x.dm", "--render", "x.wav"}, 2, "--info reads a module file and goes with nothing else"},
      {{"--score", "a.txt", "--import", "b.mod"}, 2, "give one of --module, --score and --import"},
      {{"--help"}, 0, ""},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(RunMkmusic(c.args, out, err), c.status) << c.args[0];
    // Failures are explained on the error stream, while a run that succeeds, such as --help,
    // writes to the normal one.
    EXPECT_NE((c.status ? err : out).str().find(c.message), std::string::npos) << err.str();
  }
}

TEST(MusicCli, MakesAMissingOutputDirectory) {
  tools_test::ScratchDir dir;
  std::ostringstream out, err;
  // Neither new nor sub exists, so two levels have to be created.
  ASSERT_EQ(RunMkmusic({"--out", dir.file("new/sub")}, out, err), 0) << err.str();
  // The command must write the very bytes MakeTheme yields when called directly.
  EXPECT_EQ(tools_test::ReadBytes(dir.file("new/sub/" + std::string(kModuleFile))), Made().bytes);
}

TEST(MusicCli, WritesTheModuleAndRendersAnyModule) {
  tools_test::ScratchDir dir;
  std::ostringstream out, err;
  ASSERT_EQ(RunMkmusic({"--out", dir.str()}, out, err), 0) << err.str();
  EXPECT_EQ(tools_test::ReadBytes(dir.file(kModuleFile)), Made().bytes);

  // Render the file just written, and a module of one silent instrument-less track.
  ASSERT_EQ(RunMkmusic({"--render", dir.file("a.wav"), "--seconds", "2", "--module", dir.file(kModuleFile)}, out, err), 0)
      << err.str();
  std::vector<uint8_t> wav = tools_test::ReadBytes(dir.file("a.wav"));
  // Rendering works in whole blocks, so two seconds are rounded up to the next full one.
  const size_t samples = static_cast<size_t>(std::ceil(2.0 * kOutputRate / kBlockSamples)) * kBlockSamples;
  // A WAV header of 44 bytes comes first. RIFF chunks are padded to an even length, hence one more
  // byte when the number of samples is odd.
  ASSERT_EQ(wav.size(), 44 + samples + (samples & 1));
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  // In this header the sample rate stands at byte 24 and the size of the data at byte 40. The size
  // leaves out the pad byte.
  EXPECT_EQ(Le32(wav.data() + 24), uint32_t{kOutputRate});
  EXPECT_EQ(Le32(wav.data() + 40), samples);
  std::vector<uint8_t> pcm(wav.begin() + 44, wav.begin() + 44 + static_cast<ptrdiff_t>(samples));
  // The file's sound must equal a direct render of as many blocks, so the command adds no
  // processing of its own.
  EXPECT_EQ(pcm, RenderModule(Made().module, static_cast<uint32_t>(samples / kBlockSamples)));

  // A default module has 32 empty tracks and 128 empty instruments, and is still a valid file.
  tools_test::WriteBytes(dir.file("empty.dm"), ModuleBytes(Module{}));
  ASSERT_EQ(RunMkmusic({"--render", dir.file("b.wav"), "--seconds", "1", "--module", dir.file("empty.dm")}, out, err), 0);
  wav = tools_test::ReadBytes(dir.file("b.wav"));
  // The last byte is left out because it may be padding, which is not a sample and need not be
  // 128.
  EXPECT_TRUE(std::all_of(wav.begin() + 44, wav.end() - 1, [](uint8_t b) { return b == 128; }));
  // The first track claims 9 bytes of events but only one follows. That is a fault in the file,
  // hence status 1 and not 2.
  tools_test::WriteBytes(dir.file("short.dm"), {0, 9, 1});
  EXPECT_EQ(RunMkmusic({"--render", dir.file("c.wav"), "--module", dir.file("short.dm")}, out, err), 1);
}

}  // namespace
