// module_test.cpp -- LoadModule and LoadSample on files made in the test: the layout,
// the length fields, files that end early, memory that cannot be had.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sound/module_builder.h"
#include "tests/sound/sound_fixture.h"

namespace {

// The step of 7 is odd, so the values repeat after 256 bytes at the earliest. Data read a few
// bytes too early or too late therefore fails the comparison.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
  return v;
}

// A track of length 0 gives an empty vector even when its pointer is null, so unloaded tracks can
// be compared like any other.
std::vector<uint8_t> TrackBytes(int t) { return std::vector<uint8_t>(trackData[t], trackData[t] + trackLength[t]); }

// sampleData is a number, not a pointer, and platform::Linear turns it into one. When that yields
// null the result is empty, so a test that expects sample bytes fails instead of reading through
// null.
std::vector<uint8_t> SampleBytes(int i) {
  const InstrumentRecord& in = Instrument[i];
  const uint8_t* p = platform::Linear(in.sampleData, in.sampleLength);
  return p ? std::vector<uint8_t>(p, p + in.sampleLength) : std::vector<uint8_t>{};
}

// The tests build a file with ModuleBuilder, pass its bytes to Load, then compare the global track
// and instrument records with the builder's own vectors. Scribble goes before Load, so a zero
// found afterwards was written by the loader and is not left over.
class ModuleTest : public test::SoundTest {
 protected:
  bool Load(const std::vector<uint8_t>& file) {
    dir_.write("gtheme01.dm", file);
    return LoadModule("gtheme01.dm");
  }
  // Fills every record with garbage, so the test sees what the loader wrote.
  static void Scribble() {
    // 0xEE makes each field non-zero, which the checks for zeroed records depend on.
    std::memset(Instrument, 0xEE, sizeof Instrument);
    for (int t = 0; t < kTrackCount; ++t) {
      trackLength[t] = 0xEEEE;
      trackPosition[t] = 0xEEEE;
    }
  }
};

TEST_F(ModuleTest, TracksAndInstrumentsAsTheFileLaysThemOut) {
  test::ModuleBuilder m;
  // Track 0 becomes 6 + 8 = 14 bytes, because the second event has effect 15 and so carries two
  // parameter bytes.
  m.event(0, 0, 48, 40, 1).event(0, 3, 50, 41, 2, 15, 6, 0);
  // Read in the wrong order, the two length bytes would give 513 instead of 258.
  m.tracks[5] = Pattern(258, 1);  // length bytes 0x01 0x02: big-endian
  m.tracks[31] = Pattern(3, 9);
  // Length 100, loop start 10 and end 90 all differ, so fields read in the wrong order show up.
  m.instrument(0, Pattern(100, 3), 10, 90);
  m.instruments[0].header = {'b', 'a', 's', 's'};
  // Instrument 1 has no sample bytes: instrument 2's header follows its own directly.
  m.instrument(2, Pattern(50, 5), 0, 50);
  m.instrument(127, Pattern(20, 8), 1, 20);
  m.trailing = Pattern(1000, 0xFF);  // never read
  Scribble();
  // Set beforehand so that the 0 expected after loading must come from the loader.
  musicOn = 1;

  ASSERT_TRUE(Load(m.bytes()));
  EXPECT_EQ(musicOn, 0) << "the sequencer is off after loading";
  EXPECT_EQ(console_.text(), "");
  for (int t = 0; t < kTrackCount; ++t) {
    EXPECT_EQ(trackPosition[t], 0u) << t;
    EXPECT_EQ(TrackBytes(t), m.tracks[t]) << "track " << t;
  }
  EXPECT_EQ(trackLength[5], 258u);
  EXPECT_EQ(trackLength[3], 0u);

  const InstrumentRecord& in = Instrument[0];
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(in.header), 4), "bass");
  EXPECT_NE(in.sampleData, 0u);
  // Both address fields are set by the loader to where the sample now lies; the builder wrote 0
  // for them in the file.
  EXPECT_EQ(in.sampleOffset, in.sampleData);
  EXPECT_EQ(in.sampleSelector, kProgramDataSelector);
  EXPECT_EQ(in.sampleLength, 100u);
  EXPECT_EQ(in.loopStart, 10u);
  EXPECT_EQ(in.sampleEnd, 90u);
  for (int i : {0, 2, 127}) EXPECT_EQ(SampleBytes(i), m.instruments[i].sample) << "instrument " << i;
  EXPECT_EQ(Instrument[1].sampleLength, 0u);
  EXPECT_EQ(Instrument[1].sampleEnd, 0u);
  EXPECT_EQ(Instrument[2].sampleEnd, 50u);
}

// Plays the same sample from two files that differ just in header and pointer bytes, and compares
// the mixed output of eight blocks.
TEST_F(ModuleTest, HeaderAndPointerBytesOfTheFileDoNotChangeWhatPlays) {
  auto play = [this](bool garbage) {
    // Each run starts from reset state and fresh tables, so nothing from the first run can change
    // the second.
    ResetSoundSystem();
    BuildTables();
    test::ModuleBuilder m;
    m.instrument(0, Pattern(3000, 40), 500, 2500);
    if (garbage) {
      m.instruments[0].header.fill(0xA7);
      m.instruments[0].pointerFields[0] = 0xDEADBEEF;
      // The file has 16 bits for this field, so bytes() writes the low two bytes, here 0x34 0x12.
      m.instruments[0].pointerFields[1] = 0x1234;
      m.instruments[0].pointerFields[2] = 0x00000400;
    }
    EXPECT_TRUE(Load(m.bytes()));
    StartVoice(0, 0, 48, 50);
    std::vector<int32_t> out;
    for (int block = 0; block < 8; ++block) {
      RefreshAdvance();
      MixBlock();
      std::vector<int32_t> b = Mixed();
      out.insert(out.end(), b.begin(), b.end());
      SlideVoices();
    }
    return out;
  };
  std::vector<int32_t> plain = play(false);
  EXPECT_EQ(play(true), plain);
  // The run with garbage came last, so Instrument[0] still holds its record. Index 42 is the last
  // of the 43 header bytes.
  EXPECT_EQ(Instrument[0].header[42], 0xA7) << "the header is kept as read";
  // Two silent runs would also be equal, so the output must contain some sound for the comparison
  // to mean anything.
  EXPECT_NE(plain, std::vector<int32_t>(plain.size(), 0));
}

// A failed open still switches the sequencer off, but leaves the track records as they were; the
// 77 stands for an earlier module's length.
TEST_F(ModuleTest, MissingFileGivesOneLineAndLoadsNothing) {
  musicOn = 1;
  trackLength[4] = 77;
  EXPECT_FALSE(LoadModule("gtheme01.dm"));
  EXPECT_EQ(console_.text(), "MUSIC: cannot open gtheme01.dm: No such file or directory\n");
  EXPECT_EQ(musicOn, 0);
  EXPECT_EQ(trackLength[4], 77u);
}

// A file cut short after `keep` bytes keeps what was read and leaves the rest silent.
TEST_F(ModuleTest, FileEndingEarlyKeepsWhatWasRead) {
  test::ModuleBuilder m;
  for (int t = 0; t < 5; ++t) m.tracks[t] = Pattern(40 + t, static_cast<uint8_t>(t));
  for (int i = 0; i < 7; ++i) m.instrument(i, Pattern(300 + i, static_cast<uint8_t>(100 + i)), 0, 300);
  const std::vector<uint8_t> whole = m.bytes();
  // Offset of track 3's length bytes: (2 + 40) + (2 + 41) + (2 + 42) = 129.
  size_t track3 = 0;
  for (int t = 0; t < 3; ++t) track3 += 2 + m.tracks[t].size();
  size_t instruments = 0;
  for (const auto& tr : m.tracks) instruments += 2 + tr.size();
  // Each instrument has 65 bytes before its sample: 43 of header, 4 + 2 + 4 of pointer fields and
  // three 4-byte numbers. Instrument 4 thus starts at 274 + 4 * 65 + 1206 = 1740.
  size_t instrument4 = instruments;
  for (int i = 0; i < 4; ++i) instrument4 += 65 + m.instruments[i].sample.size();

  const struct {
    const char* what;
    size_t keep;
    int tracksKept;       // tracks 0..tracksKept-1 whole
    size_t partialTrack;  // bytes of track tracksKept that were read
    int instrumentsKept;  // instruments 0..instrumentsKept-1 whole
    size_t partialSample; // sample bytes of instrument instrumentsKept that were read (with its header)
    bool headerWhole;
  } cases[] = {
      {"empty file", 0, 0, 0, 0, 0, false},
      {"in track 3's length", track3 + 1, 3, 0, 0, 0, false},
      {"in track 3's events", track3 + 2 + 10, 3, 10, 0, 0, false},
      {"in instrument 4's header", instrument4 + 30, 32, 0, 4, 0, false},
      {"in instrument 4's sample", instrument4 + 65 + 123, 32, 0, 4, 123, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scribble();
    // An early end is not a failure: LoadModule returns true even for the empty file.
    ASSERT_TRUE(Load(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(c.keep))));
    for (int t = 0; t < kTrackCount; ++t) {
      std::vector<uint8_t> want;
      if (t < c.tracksKept) want = m.tracks[t];
      // When tracksKept is 32 no t equals it, so the partial track is left out of those cases.
      if (t == c.tracksKept) want.assign(m.tracks[t].begin(), m.tracks[t].begin() + static_cast<long>(c.partialTrack));
      EXPECT_EQ(TrackBytes(t), want) << "track " << t;
      EXPECT_EQ(trackPosition[t], 0u);
    }
    for (int i = 0; i < kInstrumentCount; ++i) {
      if (i < c.instrumentsKept) {
        EXPECT_EQ(SampleBytes(i), m.instruments[i].sample) << "instrument " << i;
      } else if (i == c.instrumentsKept && c.headerWhole) {
        std::vector<uint8_t> want = m.instruments[i].sample;
        // 0x80 is the middle of the unsigned 8-bit range. Instrument 4 has 304 sample bytes, so
        // after 123 were read the other 181 must hold this value.
        std::fill(want.begin() + static_cast<long>(c.partialSample), want.end(), 0x80);
        EXPECT_EQ(Instrument[i].sampleLength, want.size());
        EXPECT_EQ(SampleBytes(i), want) << "the unread bytes are silence";
      } else {
        // An instrument whose header is incomplete counts as not read at all: its record must be
        // zero throughout, with neither Scribble's bytes nor the 30 header bytes that were in the
        // file.
        InstrumentRecord zero{};
        EXPECT_EQ(std::memcmp(&Instrument[i], &zero, sizeof zero), 0) << "instrument " << i;
      }
    }
  }
}

TEST_F(ModuleTest, MemoryThatCannotBeHadLeavesSilenceAndTheFileInStep) {
  test::ModuleBuilder m;
  m.tracks[0] = Pattern(100, 1);
  // 60000 still fits the 16-bit length field but not the 50000 bytes of memory left below.
  m.tracks[1] = Pattern(60000, 2);
  m.tracks[2] = Pattern(12, 3);
  m.instrument(0, Pattern(100000, 4), 1, 100000);
  m.instrument(1, Pattern(200, 5), 0, 200);
  dir_.write("gtheme01.dm", m.bytes());
  // Leave 50000 bytes of extended memory: track 1 and sample 0 do not fit.
  const uint32_t extended = machine().memory().size() - machine().memory().extendedFirst();
  // The blocks meant to fit, tracks 0 and 2 and sample 1, need just 100 + 12 + 200 = 312 bytes.
  ASSERT_NE(platform::Allocate(extended - 50000), nullptr);

  ASSERT_TRUE(LoadModule("gtheme01.dm"));
  EXPECT_EQ(TrackBytes(0), m.tracks[0]);
  EXPECT_EQ(trackLength[1], 0u);
  EXPECT_EQ(trackData[1], nullptr);
  EXPECT_EQ(TrackBytes(2), m.tracks[2]) << "the next track is read from its own place";
  EXPECT_EQ(Instrument[0].sampleData, 0u);
  // The length stays as the file gave it, so a non-zero sampleLength does not prove that there is
  // a sample; sampleData 0 marks the missing memory.
  EXPECT_EQ(Instrument[0].sampleLength, 100000u);
  EXPECT_EQ(SampleBytes(1), m.instruments[1].sample) << "the next header is read from its own place";

  // A voice on the instrument without memory plays silence.
  BuildTables();
  StartVoice(0, 0, 48, 63);
  MixBlock();
  EXPECT_EQ(Mixed(), std::vector<int32_t>(kBlockSamples, 0));
  // The voice is silent but still counts as playing; missing memory does not stop it.
  EXPECT_EQ(Voice[0].active, 1);
}

TEST_F(ModuleTest, LoadSampleMakesTheWholeFileALoopFromByteOne) {
  // A recognisable fill, so the header check at the end can tell that LoadSample leaves those 43
  // bytes alone.
  std::memset(&Instrument[70], 0x3C, sizeof Instrument[70]);
  const std::vector<uint8_t> raw = Pattern(3000, 17);
  dir_.write("boom.raw", raw);
  ASSERT_TRUE(LoadSample(70, "boom.raw"));
  const InstrumentRecord& in = Instrument[70];
  EXPECT_EQ(in.sampleLength, 3000u);
  EXPECT_EQ(in.sampleEnd, 3000u);
  // The loop starts at 1 because a loop start of 0 means a one-shot sample.
  EXPECT_EQ(in.loopStart, 1u);
  EXPECT_EQ(in.sampleOffset, in.sampleData);
  EXPECT_EQ(in.sampleSelector, kProgramDataSelector);
  EXPECT_EQ(SampleBytes(70), raw) << "no header is skipped";
  for (uint8_t b : in.header) ASSERT_EQ(b, 0x3C);

  EXPECT_FALSE(LoadSample(71, "nothere.raw"));
  // The text holds this one line, so the successful load before it printed nothing.
  EXPECT_EQ(console_.text(), "MUSIC: cannot open nothere.raw: No such file or directory\n");
}

}  // namespace
