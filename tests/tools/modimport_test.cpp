// modimport_test.cpp -- MOD files written by the test, imported: layouts, samples and
// loops, periods to notes, speed and tempo, the effects mapped and the ones dropped,
// the order of rows, and the files refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/tools_support.h"
#include "tools/mkmusic/cli.h"
#include "tools/mkmusic/modimport.h"
#include "tools/mkmusic/module.h"

namespace {

using namespace mkmusic;

// A MOD file: `channels` channels, 31 samples and `tag` at 1080 (or the 15-sample layout
// when `tag` is empty), patterns of 64 rows.
struct ModWriter {
  // Loop points are in 16-bit words, as the file stores them: a start of 2 and a length of 4 cover
  // bytes 4 to 11. The default length of 1 word marks a sample that plays once.
  struct Sample {
    std::vector<int8_t> data;
    int finetune = 0, volume = 64;
    int loopStartWords = 0, loopLengthWords = 1;
  };
  // A period has to fit 12 bits and an effect 4, because bytes() packs them beside the two halves
  // of the sample number without masking them.
  struct Note {
    int period = 0, sample = 0, effect = 0, param = 0;
  };
  std::string tag = "M.K.";
  int channels = 4;
  // All 31 slots exist even for the 15-sample layout, where bytes() writes just the first 15.
  std::vector<Sample> samples = std::vector<Sample>(31);
  std::vector<int> order = {0};
  std::vector<std::vector<std::vector<Note>>> patterns;  // [pattern][row][channel]

  // Missing patterns are added up to the one asked for, with 64 empty rows each, so a test names
  // only the cells it fills. Rows take their width from `channels` at that moment, so `channels`
  // has to be set before the first call.
  Note& at(int pattern, int row, int channel) {
    while (static_cast<int>(patterns.size()) <= pattern)
      patterns.push_back(std::vector<std::vector<Note>>(64, std::vector<Note>(channels)));
    return patterns[pattern][row][channel];
  }

  // With 31 samples the tag lands at 20 + 31 * 30 + 2 + 128 = 1080 and the patterns start at 1084.
  // With 15 samples and no tag they start at 20 + 15 * 30 + 130 = 600.
  std::vector<uint8_t> bytes() const {
    const int count = tag.empty() ? 15 : 31;
    std::vector<uint8_t> out(20, 0);
    std::copy_n("test song", 9, out.begin());
    for (int i = 0; i < count; ++i) {
      const Sample& s = samples[i];
      std::vector<uint8_t> h(30, 0);
      std::string name = "sample " + std::to_string(i + 1);
      std::copy(name.begin(), name.end(), h.begin());
      // The header counts words while the data is written byte for byte, so a sample needs an even
      // number of bytes; otherwise the samples after it would be read one byte off.
      const int words = static_cast<int>(s.data.size() / 2);
      h[22] = static_cast<uint8_t>(words >> 8), h[23] = static_cast<uint8_t>(words);
      // Finetune is a signed 4-bit number, so the mask turns -1 into 15.
      h[24] = static_cast<uint8_t>(s.finetune & 0x0F), h[25] = static_cast<uint8_t>(s.volume);
      h[26] = static_cast<uint8_t>(s.loopStartWords >> 8), h[27] = static_cast<uint8_t>(s.loopStartWords);
      h[28] = static_cast<uint8_t>(s.loopLengthWords >> 8), h[29] = static_cast<uint8_t>(s.loopLengthWords);
      out.insert(out.end(), h.begin(), h.end());
    }
    out.push_back(static_cast<uint8_t>(order.size()));
    out.push_back(127);
    // The order table takes 128 bytes whatever the song's length; the length byte written before
    // it tells how many entries count.
    for (int i = 0; i < 128; ++i) out.push_back(i < static_cast<int>(order.size()) ? static_cast<uint8_t>(order[i]) : 0);
    out.insert(out.end(), tag.begin(), tag.end());
    // Four bytes a cell, with the sample number split between the first and the third. Period 428
    // (0x1AC) on sample 1 without an effect becomes 01 AC 10 00.
    for (const auto& pattern : patterns)
      for (const auto& row : pattern)
        for (const Note& n : row)
          out.insert(out.end(), {static_cast<uint8_t>((n.sample & 0xF0) | (n.period >> 8)), static_cast<uint8_t>(n.period),
                                 static_cast<uint8_t>((n.sample & 0x0F) << 4 | n.effect), static_cast<uint8_t>(n.param)});
    // Sample data follows in header order with nothing between, so a reader can find a sample only
    // by adding up the lengths in the headers.
    for (int i = 0; i < count; ++i)
      for (int8_t b : samples[i].data) out.push_back(static_cast<uint8_t>(b));
    return out;
  }
};

// Uses EXPECT_TRUE because gtest's fatal ASSERT macros need a function returning void. After a
// failed import the caller therefore carries on with whatever `m` holds.
Module Import(const ModWriter& w, ImportReport& report) {
  Module m;
  std::string error;
  EXPECT_TRUE(ImportMod(w.bytes(), m, report, error)) << error;
  return m;
}

TEST(ModImport, EveryLayoutGivesItsChannelsTheirTracks) {
  struct Case {
    std::string tag;
    int channels;
  } cases[] = {{"M.K.", 4}, {"M!K!", 4}, {"FLT4", 4}, {"4CHN", 4}, {"6CHN", 6}, {"8CHN", 8}, {"", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag.empty() ? "15 samples" : c.tag);
    ModWriter w;
    w.tag = c.tag, w.channels = c.channels;
    w.samples[0].data.assign(64, 10);
    // Channel n plays on row n, so a channel that landed on another's track would show up as a
    // wrong row.
    for (int ch = 0; ch < c.channels; ++ch) w.at(0, ch, ch) = {428, 1, 0, 0};
    ImportReport report;
    Module m = Import(w, report);
    for (int ch = 0; ch < c.channels; ++ch) {
      ASSERT_EQ(m.tracks[ch].size(), 1u) << ch;
      // Rows move up by one, which leaves row 0 to the speed event. Sample 1 becomes instrument 0,
      // and volume 64 of 64 becomes 63 of 63.
      EXPECT_EQ(m.tracks[ch][0], (Event{static_cast<uint16_t>(1 + ch), 24, 63, 0, 0, 0, 0})) << ch;
    }
    // The speed track follows the channels: 6 ticks at 125 BPM are 7 blocks a row.
    ASSERT_FALSE(m.tracks[c.channels].empty());
    // A tick is 2.5 / 125 s = 20 ms, so the row lasts 120 ms. A block of 370 samples at 22222 Hz
    // lasts 16.65 ms, which makes 7.2 blocks, rounded to 7.
    EXPECT_EQ(m.tracks[c.channels][0], (Event{0, 0, 0, 0, kSetSpeed, 7, 0}));
    for (int t = c.channels + 1; t < kTracks; ++t) EXPECT_TRUE(m.tracks[t].empty()) << t;
    EXPECT_NE(report.summary.find(std::to_string(c.channels) + " channels"), std::string::npos) << report.summary;
  }
}

TEST(ModImport, SamplesBecomeUnsignedWithTheirLoops) {
  ModWriter w;
  w.samples[0].data = {0, 127, -128, -1, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  w.samples[0].loopStartWords = 2, w.samples[0].loopLengthWords = 4;  // bytes 4..11
  w.samples[1].data = {1, 2, 3, 4};
  w.samples[1].loopStartWords = 0, w.samples[1].loopLengthWords = 2;  // the whole sample
  w.samples[2].data = {-5, 5};                                        // one-shot
  w.at(0, 0, 0) = {428, 1, 0, 0};
  ImportReport report;
  Module m = Import(w, report);
  const Instrument& a = m.instruments[0];
  // Signed bytes are shifted by 128, so -128 becomes 0 and silence becomes 128.
  EXPECT_EQ(std::vector<uint8_t>(a.sample.begin(), a.sample.begin() + 4), (std::vector<uint8_t>{128, 255, 0, 127}));
  EXPECT_EQ(a.loopStart, 4u);
  EXPECT_EQ(a.sampleEnd, 12u);
  EXPECT_EQ(a.sample[12], a.sample[4]) << "the bytes after the end continue the loop";
  EXPECT_EQ(a.name, "sample 1");
  const Instrument& b = m.instruments[1];  // a loop from byte 0: one byte leads into it
  // A loop start of 0 means one-shot in the module, so a loop over the whole sample can't stay at
  // 0. The first byte is doubled and both loop points move up by one: 0..4 becomes 1..5.
  EXPECT_EQ(b.loopStart, 1u);
  EXPECT_EQ(b.sampleEnd, 5u);
  EXPECT_EQ(std::vector<uint8_t>(b.sample.begin(), b.sample.begin() + 5), (std::vector<uint8_t>{129, 129, 130, 131, 132}));
  const Instrument& c = m.instruments[2];
  EXPECT_EQ(c.loopStart, 0u);
  EXPECT_EQ(c.sampleEnd, 2u);
  EXPECT_EQ(c.sample[0], 123);
  EXPECT_TRUE(m.instruments[3].sample.empty());
  EXPECT_EQ(a.baseKey, 60);
  EXPECT_EQ(a.homeNote, 24) << "period 428 plays at the rate of note 24";
}

TEST(ModImport, PeriodsSpeedsAndEffectsMapOntoTheSequencer) {
  ModWriter w;
  for (int i = 0; i < 3; ++i) w.samples[i].data.assign(200, 20), w.samples[i].volume = 48;
  w.samples[1].finetune = 7;
  w.at(0, 0, 0) = {428, 1, 0xF, 3};     // speed 3: 4 blocks a row, from this row on
  w.at(0, 0, 1) = {214, 2, 0xC, 32};    // an octave up, at volume 32
  w.at(0, 1, 0) = {0, 0, 0xA, 0x04};    // volume slide down 4 a tick: 48 - 2 * 4 = 40
  w.at(0, 2, 0) = {0, 0, 0x4, 0x84};    // vibrato
  w.at(0, 3, 0) = {0, 0, 0, 0};         // the vibrato ends with the rows that name it
  w.at(0, 4, 0) = {285, 0, 0x3, 0x10};  // portamento to period 285: 7 semitones up
  w.at(0, 5, 1) = {0, 0, 0xC, 0};       // volume set without a note
  w.at(0, 6, 2) = {0, 0, 0x1, 0x10};    // dropped
  w.at(0, 7, 2) = {0, 0, 0x1, 0x10};
  w.at(0, 8, 2) = {0, 0, 0xE, 0x93};
  w.at(0, 9, 2) = {0, 0, 0xF, 150};     // tempo 150: 3 ticks are 3 blocks
  ImportReport report;
  Module m = Import(w, report);
  // A speed event sits one row ahead of the notes it times. MOD row 9 holds its notes on module
  // row 10, so its new tempo is set on row 9.
  EXPECT_EQ(m.tracks[4], (std::vector<Event>{{0, 0, 0, 0, kSetSpeed, 4, 0}, {9, 0, 0, 0, kSetSpeed, 3, 0}}));
  ASSERT_GE(m.tracks[0].size(), 5u);
  EXPECT_EQ(m.tracks[0][0], (Event{1, 24, 47, 0, 0, 0, 0}));
  // At speed 3 the slide acts on 2 of the 3 ticks, which gives 40; 40 * 63 / 64 rounds to 39. The
  // slide is spread over the row's 4 blocks.
  EXPECT_EQ(m.tracks[0][1], (Event{2, 0, 0, 0, kVolumeSlide, 39, 4}));  // 40 of 64 is 39 of 63
  EXPECT_EQ(m.tracks[0][2].effect, kVibrato);
  EXPECT_EQ(m.tracks[0][2].row, 3);
  EXPECT_GT(m.tracks[0][2].param1, 0);
  EXPECT_GT(m.tracks[0][2].param2, 0);
  // The empty MOD row still gives an event here, since the vibrato would otherwise run on.
  EXPECT_EQ(m.tracks[0][3], (Event{4, 0, 0, 0, 2, 0, 0}));
  EXPECT_EQ(m.tracks[0][4].row, 5);
  // The row names a period but stays a slide: a portamento moves the sounding note instead of
  // starting a new one.
  EXPECT_EQ(m.tracks[0][4].effect, kPitchSlide);
  EXPECT_EQ(m.tracks[0][4].param1, 7);
  // (428 - 285) / 16 = 9 ticks of portamento, 3 rows of 4 blocks.
  EXPECT_EQ(m.tracks[0][4].param2, 12);
  ASSERT_EQ(m.tracks[1].size(), 2u);
  EXPECT_EQ(m.tracks[1][0], (Event{1, 37, 32, 1, 0, 0, 0})) << "note 36 with 7/8 of a semitone of finetune";
  // Setting a volume without a note becomes a slide to that volume within one block.
  EXPECT_EQ(m.tracks[1][1], (Event{6, 0, 0, 0, kVolumeSlide, 0, 1}));
  // The whole list is compared, so the effects that do map must not warn, and repeats of one kind
  // are counted in a single line.
  const std::vector<std::string> warnings = {"2 x effect 1xx portamento up dropped: the sequencer has no match",
                                             "1 x effect E9x retrigger dropped: the sequencer has no match"};
  EXPECT_EQ(report.warnings, warnings);
}

TEST(ModImport, BreaksAndJumpsSteerTheRowsAndALoopBackEndsTheSong) {
  ModWriter w;
  w.samples[0].data.assign(64, 30);
  w.order = {0, 1, 0};
  w.at(0, 0, 0) = {428, 1, 0, 0};
  // The break's parameter is read as two decimal digits, so 0x10 is row 10. Read as 16, it would
  // skip the note on row 10.
  w.at(0, 1, 0) = {0, 0, 0xD, 0x10};  // to row 10 of the next position
  w.at(1, 10, 0) = {214, 1, 0, 0};
  w.at(1, 11, 0) = {0, 0, 0xB, 0};    // back to position 0: the end
  ImportReport report;
  Module m = Import(w, report);
  ASSERT_EQ(m.tracks[0].size(), 2u);
  // The rows played are 0 and 1 of pattern 0, then 10 and 11 of pattern 1. The second note is on
  // the third of them, hence module row 3, and the third position is never reached.
  EXPECT_EQ(m.tracks[0][0].row, 1);
  EXPECT_EQ(m.tracks[0][1].row, 3);
  EXPECT_EQ(m.tracks[0][1].note, 36);
  ASSERT_FALSE(report.warnings.empty());
  EXPECT_EQ(report.warnings.back(), "the song jumps back to position 0; imported once through");
  EXPECT_NE(report.summary.find("4 rows"), std::string::npos) << report.summary;
}

TEST(ModImport, NotAModOrBrokenIsRefusedAndNothingIsWritten) {
  ModWriter good;
  good.samples[0].data.assign(100, 1);
  good.at(0, 0, 0) = {428, 1, 0, 0};
  const std::vector<uint8_t> bytes = good.bytes();
  std::vector<uint8_t> noise(3000);
  // The 3000 bytes reach well past the tag's place at 1080, so the refusal is about the signature
  // and not the length.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 7 + 3);
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    const char* message;
  } cases[] = {
      {"too short", std::vector<uint8_t>(100, 0), "not a MOD file"},
      {"noise", noise, "not a MOD file: no signature"},
      {"cut in a pattern", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 1500), "broken MOD: the file ends in pattern 0"},
      {"cut in a sample", std::vector<uint8_t>(bytes.begin(), bytes.end() - 10), "10 bytes before the end of sample 1"},
  };
  // Pattern 0 fills bytes 1084 to 2107, so a cut at 1500 falls inside it. Taking 10 bytes off the
  // end leaves sample 1 with 90 of its 100.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Module m;
    ImportReport report;
    std::string error;
    EXPECT_FALSE(ImportMod(c.file, m, report, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;

    tools_test::ScratchDir dir;
    tools_test::WriteBytes(dir.file("song.mod"), c.file);
    std::ostringstream out, err;
    // The same file goes through the command line, which has to exit with 1, name the file and
    // leave no module behind.
    EXPECT_EQ(RunMkmusic({"--import", dir.file("song.mod"), "--out", dir.file("out")}, out, err), 1);
    EXPECT_NE(err.str().find(dir.file("song.mod") + ": "), std::string::npos) << err.str();
    EXPECT_FALSE(std::filesystem::exists(dir.file("out/gtheme01.dm")));
  }
}

TEST(ModImport, TheToolWritesTheModuleAndWarnsOncePerKind) {
  ModWriter w;
  w.samples[0].data.assign(2000, 60);
  w.at(0, 0, 0) = {428, 1, 0x7, 0x11};
  w.at(0, 1, 0) = {0, 0, 0x7, 0x11};
  w.at(0, 2, 1) = {0, 0, 0x8, 0x40};
  tools_test::ScratchDir dir;
  tools_test::WriteBytes(dir.file("song.mod"), w.bytes());
  std::ostringstream out, err;
  ASSERT_EQ(RunMkmusic({"--import", dir.file("song.mod"), "--out", dir.str()}, out, err), 0) << err.str();
  // Comparing all of the error output also proves that nothing else was printed there.
  EXPECT_EQ(err.str(), "grotto-mkmusic: " + dir.file("song.mod") + ": warning: 2 x effect 7xy tremolo dropped: the sequencer has no match\n" +
                           "grotto-mkmusic: " + dir.file("song.mod") + ": warning: 1 x effect 8xx panning dropped: the sequencer has no match\n");
  Module m;
  size_t consumed = 0;
  std::string error;
  ASSERT_TRUE(ParseModule(tools_test::ReadBytes(dir.file(kModuleFile)), m, consumed, error)) << error;
  // The note survives although its effect is dropped, and the row holding only the effect adds no
  // event.
  EXPECT_EQ(m.tracks[0].size(), 1u);
  EXPECT_NE(out.str().find("wrote "), std::string::npos);

  // Heard through grotto's sound system: the note sounds from the second row's block on.
  std::ostringstream o, e;
  ASSERT_EQ(RunMkmusic({"--import", dir.file("song.mod"), "--render", dir.file("song.wav")}, o, e), 0) << e.str();
  std::vector<uint8_t> wav = tools_test::ReadBytes(dir.file("song.wav"));
  // Guards the iterators below, which reach 12 blocks past the 44-byte header. Row 0 falls on
  // block 5 and row 1, at speed 7, on block 12, so 128 (silence) has to hold until then.
  ASSERT_GT(wav.size(), 44u + 370 * 20);
  EXPECT_TRUE(std::all_of(wav.begin() + 44, wav.begin() + 44 + 370 * 12, [](uint8_t b) { return b == 128; }));
  EXPECT_TRUE(std::any_of(wav.begin() + 44 + 370 * 12, wav.end(), [](uint8_t b) { return b != 128; }));
}

}  // namespace
