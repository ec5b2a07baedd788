// mixer_test.cpp -- the sound tables, MixBlock's passes, ends and loops, the two
// modulations, the reads kept inside a sample, and ConvertBlock's bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sound/sound_fixture.h"

namespace {

// Checks the mixing arithmetic without an interrupt or a playing card. Tests fill in voice records
// directly, call MixBlock to add the voices into MixBuffer, and compare the sums with volume table
// entries or worked numbers; ConvertBlock then turns sums into bytes in the DMA buffer half that
// halfOffset selects. Two parameterised suites carry the position cases: one predicts each byte
// read, the other surrounds the sample with guard bytes to expose stray reads. Voices, tables and
// buffers are global, and the fixture builds the tables before each test.
constexpr int32_t kOne = 65536;  // a 16.16 step of one byte per sample

class MixerTest : public test::SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    BuildTables();
  }

  // Voice v playing the sample at `address` directly from the given state.
  VoiceRecord& Play(int v, uint32_t address, uint32_t length, uint32_t position, uint16_t fraction, int32_t step,
                    uint32_t loopStart, uint32_t sampleEnd, uint8_t level = 63) {
    VoiceRecord& r = Voice[v];
    // Clears what an earlier Play left in the slot, effect fields included, so a test sets only
    // what it needs.
    r = VoiceRecord{};
    r.sampleOffset = address;
    r.sampleLength = length;
    r.position = position;
    r.positionFraction = fraction;
    // The 16.16 step is stored in two parts: one and a half, 98304, becomes 1 here and 0x8000 in
    // stepFraction.
    r.step = step >> 16;
    r.stepFraction = static_cast<uint16_t>(step);
    // The bytes one whole block covers at this step. MixBlock uses it to tell whether the end will
    // be met, so it has to match the step.
    r.advance = AdvanceOf(step);
    r.loopStart = loopStart;
    r.sampleEnd = sampleEnd;
    // The level sits in the high byte, so 63 is stored as 0x3F00.
    r.volume = static_cast<uint16_t>(level * 256);
    r.active = 1;
    // Refers to the global voice itself: callers can change it before MixBlock and read its
    // position afterwards.
    return r;
  }
};

// --- Tables ----------------------------------------------------------------------

TEST_F(MixerTest, BuildSoundTablesPrintsItsTwoLines) {
  ResetSoundSystem();
  BuildSoundTables();
  EXPECT_EQ(console_.text(), "SFX_CALC: Digital effects ...\nSFX_CALC: Volume interpolation ...\n");
}

TEST_F(MixerTest, SineTablePeaksAtPlusMinus127AndCrossesZeroAt128) {
  const struct {
    int j, value;
  } cases[] = {{0, 0}, {1, 3}, {32, 90}, {64, 127}, {96, 90}, {128, 0}, {160, -90}, {192, -127}, {224, -90}, {255, -3}};
  for (const auto& c : cases) EXPECT_EQ(SineTable[c.j], c.value) << "entry " << c.j;
  // The lowest value is -127, not -128, so the swing is equal both ways: full vibrato changes the
  // step by +32385 or -32385.
  for (int j = 0; j < 256; ++j) ASSERT_GE(SineTable[j], -127) << j;
}

TEST_F(MixerTest, VolumeTableRowsAreAlignedAndScaleAroundSilence) {
  // The offset pads the storage so that each row starts on a 256-byte boundary. It runs from 1 to
  // 256, so storage that is already aligned is padded by a full 256 bytes.
  ASSERT_GE(volumeTableOffset, 1u);
  ASSERT_LE(volumeTableOffset, 256u);
  for (int j = 0; j < kVolumeLevels; ++j) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(VolumeRow(j)) % 256, 0u) << "row " << j;
  }
  // With the padding at its largest the last row shifts by 256 bytes and must still fit.
  EXPECT_LE(VolumeRow(63) + 256, VolumeStorage + sizeof VolumeStorage);

  const struct {
    int level, column, value;
  } cases[] = {{63, 0, -126}, {63, 255, 125}, {63, 192, 63}, {32, 0, -64}, {1, 0, -2},
               {1, 129, 0},   {5, 200, 5},    {40, 100, -18}};
  // An entry is level * (column - 128) / 64, rounded down. For 40/100 that is 40 * -28 / 64 =
  // -17.5, giving -18; for 5/200 it is 5 * 72 / 64 = 5.6, giving 5.
  for (const auto& c : cases) EXPECT_EQ(VolumeRow(c.level)[c.column], c.value) << c.level << "/" << c.column;
  for (int i = 0; i < 256; ++i) ASSERT_EQ(VolumeRow(0)[i], 0) << i;
  for (int j = 1; j < kVolumeLevels; ++j) {
    // Rounding down makes the column just below the midpoint -1 at each level from 1 up, while the
    // midpoint itself stays 0.
    EXPECT_EQ(VolumeRow(j)[127], -1) << j;
    EXPECT_EQ(VolumeRow(j)[128], 0) << j;
  }
}

// --- Passes, ends and loops --------------------------------------------------------

// Reads at ((start + k * step) >> 16) for k = 0..count-1, into consecutive accumulators.
struct Reads {
  // 64 bits hold a 32-bit position together with its 16 fraction bits.
  int64_t start;  // 48.16
  int32_t step;
  uint32_t count;
};

struct PassCase {
  std::string name;
  uint32_t position;
  uint16_t fraction;
  int32_t step;
  uint32_t loopStart, sampleEnd;
  uint8_t effect, depth;  // effect number and depth, the phase at sine peak +127
  // Runs of reads in playing order. When they total fewer than 370, the voice has ended and the
  // rest of the block must be zero.
  std::vector<Reads> reads;
  bool activeAfter;
  int64_t positionAfter;  // 48.16; checked while the voice plays on
  // gtest then reports a case by its name instead of dumping the struct's bytes.
  friend void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }
};

// The shift binds tighter than the OR, so At(100, 0xC000) is 0x64C000, which is position 100.75.
constexpr int64_t At(uint32_t whole, uint16_t fraction = 0) { return int64_t{whole} << 16 | fraction; }

class MixerPassTest : public MixerTest, public ::testing::WithParamInterface<PassCase> {};

TEST_P(MixerPassTest, MixesTheSamplesTheContractNames) {
  const PassCase& c = GetParam();
  std::vector<uint8_t> sample(2048);
  // Neighbouring bytes differ by 37 modulo 256, so a read one byte off gives a different sum.
  for (size_t i = 0; i < sample.size(); ++i) sample[i] = static_cast<uint8_t>(i * 37 + 11);
  uint32_t address = PlaceSample(sample);
  VoiceRecord& v = Play(9, address, 2048, c.position, c.fraction, c.step, c.loopStart, c.sampleEnd);
  // The voice stores the effect number times four.
  v.effect = static_cast<uint8_t>(4 * c.effect);
  v.effectDepth = c.depth;
  // The high byte, 0x40, picks entry 64 of the sine table, its peak of 127.
  v.effectPhase = 0x4000;

  std::vector<int32_t> expected(kBlockSamples, 0);
  size_t k = 0;
  for (const Reads& r : c.reads) {
    for (uint32_t n = 0; n < r.count; ++n, ++k) {
      // Catches a case that lists more than a block's worth of reads before it writes past the
      // vector.
      ASSERT_LT(k, expected.size());
      // Recomputes each address from the run's start by multiplication, independent of the mixer's
      // running position.
      expected[k] = VolumeRow(63)[sample[(r.start + int64_t{n} * r.step) >> 16]];
    }
  }
  MixBlock();
  EXPECT_EQ(Mixed(), expected);
  EXPECT_EQ(v.active, c.activeAfter ? 1 : 0);
  // Once a voice has stopped its position has no further meaning, so it is not checked.
  if (c.activeAfter) {
    EXPECT_EQ(v.position, c.positionAfter >> 16);
    EXPECT_EQ(v.positionFraction, c.positionAfter & 0xFFFF);
  }
}

// The advance is 1.5 * 370 = 555.
constexpr int32_t kOneAndHalf = kOne + kOne / 2;  // advance 555
// Equals 32385, nearly half a byte more per sample on top of the voice's step.
constexpr int32_t kVibratoPeak = 127 * 255;       // Vibrato at depth 255, sine +127

// A pass meets the end when position + advance reaches sampleEnd: 630 + 370 = 1000 does, 629 does
// not. In the loop case 200 reads at 1.5 lead from 700.75 to 1000.75, and playing goes on at
// 100.75, with loopStart as the whole part and the old fraction. A pass that meets the end uses
// the plain step, so with vibrato the 100 reads from 1000 are unmodulated and only the pass after
// the loop is bent. A position within one step of the end is left without a read.
INSTANTIATE_TEST_SUITE_P(
    Cases, MixerPassTest,
    ::testing::Values(
        PassCase{"WholeBlockInsideTheSample", 10, 0, kOne, 0, 2000, 0, 0, {{At(10), kOne, 370}}, true, At(380)},
        PassCase{"OneShotEndsInTheBlock", 1000, 0, kOne, 0, 1100, 0, 0, {{At(1000), kOne, 100}}, false, 0},
        PassCase{"LoopGoesOnFromLoopStartKeepingTheFraction", 700, 0xC000, kOneAndHalf, 100, 1000, 0, 0,
                 {{At(700, 0xC000), kOneAndHalf, 200}, {At(100, 0xC000), kOneAndHalf, 170}}, true,
                 At(100, 0xC000) + 170 * int64_t{kOneAndHalf}},
        PassCase{"PositionAtEndMinusAdvanceMeetsTheEnd", 630, 0, kOne, 0, 1000, 0, 0, {{At(630), kOne, 370}}, false,
                 0},
        PassCase{"PositionOneBelowThatDoesNot", 629, 0, kOne, 0, 1000, 0, 0, {{At(629), kOne, 370}}, true, At(999)},
        PassCase{"WithinOneStepOfTheEndLoopsAtOnce", 999, 0x4000, kOneAndHalf, 100, 1000, 0, 0,
                 {{At(100, 0x4000), kOneAndHalf, 370}}, true, At(100, 0x4000) + 370 * int64_t{kOneAndHalf}},
        PassCase{"WithinOneStepOfTheEndOneShotAddsNothing", 999, 0, kOneAndHalf, 0, 1000, 0, 0, {}, false, 0},
        PassCase{"VibratoWhenTheEndIsNotMet", 10, 0, kOne, 0, 2000, kEffectVibrato, 255,
                 {{At(10), kOne + kVibratoPeak, 370}}, true, At(10) + 370 * int64_t{kOne + kVibratoPeak}},
        PassCase{"NoVibratoInThePassThatMeetsTheEnd", 1000, 0, kOne, 100, 1100, kEffectVibrato, 255,
                 {{At(1000), kOne, 100}, {At(100), kOne + kVibratoPeak, 270}}, true,
                 At(100) + 270 * int64_t{kOne + kVibratoPeak}},
        PassCase{"FineVibratoWithANegativeDepth", 10, 0, kOne, 0, 2000, kEffectFineVibrato, 0xF0,
                 {{At(10), kOne - 127, 370}}, true, At(10) + 370 * int64_t{kOne - 127}},
        PassCase{"EffectWithoutRoutine", 10, 0, kOne, 0, 2000, 3, 255, {{At(10), kOne, 370}}, true, At(380)}),
    [](const auto& info) { return info.param.name; });

TEST_F(MixerTest, AllVoicesFreeGiveABlockOfSilence) {
  // Leftover sums show that MixBlock clears the accumulators even with no voice playing, and the
  // 0x11 bytes below show which half ConvertBlock writes.
  std::fill(std::begin(MixBuffer), std::end(MixBuffer), 12345);
  dmaAddress = AllocateDosMemory(740);
  ASSERT_NE(dmaAddress, 0u);
  uint8_t* buffer = platform::Linear(dmaAddress, 740);
  std::fill(buffer, buffer + 740, 0x11);
  halfOffset = 370;
  MixBlock();
  ConvertBlock();
  EXPECT_EQ(Mixed(), std::vector<int32_t>(kBlockSamples, 0));
  EXPECT_EQ(std::vector<uint8_t>(buffer + 370, buffer + 740), std::vector<uint8_t>(370, 0x80));
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 370), std::vector<uint8_t>(370, 0x11)) << "the other half is the card's";
}

// A silent voice must keep moving, so that it is at the right place when its level is raised
// again.
TEST_F(MixerTest, LevelZeroIsMixedButAddsNothing) {
  std::vector<uint8_t> loud(1024, 0xFF);
  VoiceRecord& v = Play(3, PlaceSample(loud), 1024, 0, 0, kOne, 0, 1024, 0);
  MixBlock();
  EXPECT_EQ(Mixed(), std::vector<int32_t>(kBlockSamples, 0));
  EXPECT_EQ(v.position, 370u);
  EXPECT_EQ(v.active, 1);
}

TEST_F(MixerTest, OnlyBitZeroOfActiveCounts) {
  std::vector<uint8_t> loud(1024, 0xFF);
  // Every bit but the lowest is set, so a plain test for non-zero would wrongly play this voice.
  Play(3, PlaceSample(loud), 1024, 0, 0, kOne, 0, 1024).active = 0xFE;
  MixBlock();
  EXPECT_EQ(Mixed(), std::vector<int32_t>(kBlockSamples, 0));
}

TEST_F(MixerTest, ShortLoopWrapsAsOftenAsTheBlockNeeds) {
  std::vector<uint8_t> sample(64);
  for (int i = 0; i < 64; ++i) sample[i] = static_cast<uint8_t>(128 + 2 * i);  // distinct at level 63
  Play(40, PlaceSample(sample), 64, 0, 0, kOne, 10, 64);
  MixBlock();
  std::vector<int32_t> expected;
  for (uint32_t k = 0; k < kBlockSamples; ++k) {
    // The first 64 samples play the whole sample; after that 54 bytes repeat from byte 10, so
    // sample 64 reads byte 10 again.
    uint32_t p = k < 64 ? k : 10 + (k - 64) % 54;
    expected.push_back(VolumeRow(63)[sample[p]]);
  }
  EXPECT_EQ(Mixed(), expected);
  // After the first 64 reads 306 remain: five loops of 54 and 36 more, which leaves the position
  // at 46.
  EXPECT_EQ(Voice[40].position, 10 + (370 - 64) % 54);
}

// Every read must come from inside the sample: the sample is all 0xC0 (63 at level 63)
// between guard bytes of 0x00 (-126), so any accumulator other than 0 or 63 is a read
// outside it.
struct InsideCase {
  std::string name;
  uint32_t length;
  uint32_t position;
  uint16_t fraction;
  int32_t step;
  uint32_t loopStart, sampleEnd;
  uint8_t effect, depth;
  // Set per case, so that both peaks of the sine, and with them both directions of vibrato, can be
  // tried.
  uint16_t phase;
  friend void PrintTo(const InsideCase& c, std::ostream* os) { *os << c.name; }
};

class MixerInsideTest : public MixerTest, public ::testing::WithParamInterface<InsideCase> {};

TEST_P(MixerInsideTest, ReadsStayInsideTheSample) {
  const InsideCase& c = GetParam();
  VoiceRecord& v = Play(50, PlaceSample(std::vector<uint8_t>(c.length, 0xC0)), c.length, c.position, c.fraction,
                        c.step, c.loopStart, c.sampleEnd);
  v.effect = static_cast<uint8_t>(4 * c.effect);
  v.effectDepth = c.depth;
  v.effectPhase = c.phase;
  // Several blocks are mixed because a position carried over from one block can lead the next one
  // outside the sample.
  for (int block = 0; block < 4; ++block) {
    // Recomputes the advance from the step before the end test in MixBlock relies on it.
    RefreshAdvance();
    MixBlock();
    for (uint32_t k = 0; k < kBlockSamples; ++k) {
      // Zero is allowed because a voice that has ended, or whose position lies outside, adds
      // nothing.
      ASSERT_TRUE(MixBuffer[k] == 0 || MixBuffer[k] == 63) << "block " << block << " sample " << k << ": " << MixBuffer[k];
    }
  }
}

// Two cases turn on vibrato changing the distance the end test assumed. From 653 the plain advance
// reaches 1023, just short of the end at 1024, but the raised step covers about 552 bytes and runs
// past it. The low note's step of 6158 becomes 6158 - 32385 = -26227, so from position 2 it falls
// below byte 0 after five steps.
INSTANTIATE_TEST_SUITE_P(
    Cases, MixerInsideTest,
    ::testing::Values(InsideCase{"PositionPastTheEndLooping", 64, 500, 0, kOne, 1, 64, 0, 0, 0},
                      InsideCase{"PositionPastTheEndOneShot", 64, 500, 0, kOne, 0, 64, 0, 0, 0},
                      InsideCase{"SampleShorterThanABlock", 64, 0, 0, kOne, 0, 64, 0, 0, 0},
                      InsideCase{"LoopShorterThanABlock", 64, 0, 0, kOne, 60, 64, 0, 0, 0},
                      InsideCase{"LoopOfOneByte", 64, 0, 0, kOne, 63, 64, 0, 0, 0},
                      InsideCase{"LoopStartAtTheEnd", 64, 0, 0, kOne, 64, 64, 0, 0, 0},
                      InsideCase{"LoopStartPastTheEnd", 64, 0, 0, kOne, 100, 64, 0, 0, 0},
                      InsideCase{"StepBelowOneReachesTheByteAtTheEnd", 1024, 1023, 0x8000, kOne / 2, 0, 1024, 0, 0,
                                 0},
                      InsideCase{"EndBeyondTheSampleMemory", 64, 0, 0, kOne, 0, 5000, 0, 0, 0},
                      InsideCase{"VibratoCarriesThePositionPastTheEnd", 1024, 653, 0, kOne, 0, 1024, kEffectVibrato,
                                 255, 0x4000},
                      InsideCase{"VibratoRunsALowNoteBackPastByteZero", 1024, 2, 0, 6158, 0, 1024, kEffectVibrato,
                                 255, 0xC000},
                      InsideCase{"HighStepOverAShortLoop", 64, 0, 0, 9 * kOne, 30, 64, 0, 0, 0}),
    [](const auto& info) { return info.param.name; });

TEST_F(MixerTest, VoiceWithoutSampleMemoryIsSilentButEndsOnTime) {
  // A sample offset of 0 stands for no sample memory: nothing may be read, yet the position has to
  // run on so that the voice gets freed.
  VoiceRecord& v = Play(7, 0, 1000, 0, 0, kOne, 0, 1000);
  MixBlock();
  EXPECT_EQ(Mixed(), std::vector<int32_t>(kBlockSamples, 0));
  EXPECT_EQ(v.position, 370u);
  MixBlock();
  MixBlock();
  EXPECT_EQ(v.active, 0) << "1000 bytes at one a sample end in the third block";
}

TEST_F(MixerTest, RefreshAdvanceCoversAllSixtyFourVoices) {
  // The first and last voice of each half of the table, so a loop that stops at 32 is caught.
  for (int i : {0, 31, 32, 63}) {
    Voice[i].step = 1;
    Voice[i].stepFraction = 33127;  // note 48
    // A stale value that has to be replaced. The right one is (1 + 33127 / 65536) * 370 = 557.03,
    // cut to 557.
    Voice[i].advance = 12345;
  }
  RefreshAdvance();
  for (int i : {0, 31, 32, 63}) EXPECT_EQ(Voice[i].advance, 557u) << i;
  // A voice with step 0 covers no bytes.
  EXPECT_EQ(Voice[5].advance, 0u);
}

// --- Effect routines ------------------------------------------------------------------

TEST_F(MixerTest, EffectRoutinesModulateTheWorkingStep) {
  const struct {
    uint8_t effect, depth;
    uint8_t phaseHigh;
    int32_t change;
  } cases[] = {
      {1, 255, 64, 32385},  {1, 255, 192, -32385}, {1, 1, 64, 127},   {1, 10, 128, 0},
      {7, 0x10, 64, 127},   {7, 0xFF, 64, -8},     {7, 0x80, 192, 1016}, {7, 0x7F, 64, 1008},
      {0, 255, 64, 0},      {2, 255, 64, 0},       {8, 255, 64, 0},   {15, 255, 64, 0},
  };
  for (const auto& c : cases) {
    VoiceRecord v{};
    v.effectDepth = c.depth;
    // Only the high byte selects the sine entry; the 0xAB below it must make no difference.
    v.effectPhase = static_cast<uint16_t>(c.phaseHigh << 8 | 0xAB);
    EXPECT_EQ(EffectRoutines[c.effect](v, 3 * kOne) - 3 * kOne, c.change)
        << "effect " << int{c.effect} << " depth " << int{c.depth} << " phase " << int{c.phaseHigh};
  }
}

// --- Conversion ----------------------------------------------------------------------

TEST_F(MixerTest, ConvertBlockWritesTheLowByteOfAQuarterPlus128) {
  dmaAddress = AllocateDosMemory(740);
  ASSERT_NE(dmaAddress, 0u);
  const struct {
    int32_t sum;
    uint8_t byte;
  } cases[] = {{0, 128},   {-1, 127},  {-3, 127}, {-4, 127}, {-5, 126},   {3, 128},  {4, 129},
               {508, 255}, {511, 255}, {512, 0},  {-512, 0}, {-516, 255}, {625, 28}, {-504, 2}};
  std::fill(std::begin(MixBuffer), std::end(MixBuffer), 0);
  for (size_t i = 0; i < std::size(cases); ++i) MixBuffer[i] = cases[i].sum;
  for (uint32_t half : {0u, 370u}) {
    halfOffset = half;
    ConvertBlock();
    const uint8_t* out = platform::Linear(dmaAddress + half, 370);
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(out[i], cases[i].byte) << "sum " << cases[i].sum;
    // Lies beyond the listed sums, where the accumulator is 0; it shows that the half is written
    // to its last byte.
    EXPECT_EQ(out[369], 128);
  }
}

// At level 63 one voice ranges from -126 to 125. Four give -504 to 500, which become bytes 2 to
// 253; a fifth takes the sum to 625 or -630, which wrap to 28 and 226.
TEST_F(MixerTest, FourLoudVoicesFitAndAFifthWraps) {
  const struct {
    int voices;
    uint8_t sampleByte;
    uint8_t out;
  } cases[] = {{4, 0x00, 2}, {4, 0xFF, 253}, {5, 0xFF, 28}, {5, 0x00, 226}};
  dmaAddress = AllocateDosMemory(740);
  for (const auto& c : cases) {
    // Voices of the previous case would still be playing and add to the sum.
    std::memset(Voice, 0, sizeof Voice);
    uint32_t address = PlaceSample(std::vector<uint8_t>(1024, c.sampleByte));
    for (int i = 0; i < c.voices; ++i) Play(60 - i, address, 1024, 0, 0, kOne, 0, 1024);
    MixBlock();
    ConvertBlock();
    const uint8_t* out = platform::Linear(dmaAddress + halfOffset, 370);
    EXPECT_EQ(out[0], c.out) << c.voices << " voices of byte " << int{c.sampleByte};
    // 370 steps stay well inside the 1024 bytes, so the last output byte equals the first.
    EXPECT_EQ(out[369], c.out);
  }
}

}  // namespace
