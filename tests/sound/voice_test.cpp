// voice_test.cpp -- starting voices at a note's step, volume and pitch slides through
// SlideVoices, the modulation phase, and arguments outside their ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/sound/sound_fixture.h"

namespace {

// Drives the voice functions by hand on a fixture with the tables built and one instrument, number
// 5, and checks the fields they leave in the global Voice table. StartVoice copies the instrument
// and works out the step; SetVoiceEffect and SetVoiceVolume set up slides or modulation; each
// SlideVoices call then moves volume, pitch and phase on by one block. Volumes are level * 256,
// and steps are a whole part with a 16-bit fraction. The tables and the sample rate must be in
// place before a voice is started.
class VoiceTest : public test::SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    BuildTables();
    SetInstrument(5, std::vector<uint8_t>(4000, 0xC0), 100, 3000);
  }
  // Joins the two halves of a step into one number, so that expected values can be written as
  // integers: 1 and 33127 give 65536 + 33127 = 98663.
  static int64_t Step(const VoiceRecord& v) { return int64_t{v.step} * 65536 + v.stepFraction; }
  static void Slide(int blocks) {
    for (int i = 0; i < blocks; ++i) SlideVoices();
  }
};

// The advance is the whole sample distance covered by 370 steps, with the fraction dropped: for
// note 48, 98663 * 370 / 65536 is 557.03, stored as 557. Twelve notes up doubles the step, apart
// from rounding.
TEST_F(VoiceTest, NoteStepsAndAdvanceAt22222Hz) {
  const struct {
    uint8_t note;
    int32_t step;
    uint32_t advance;
  } cases[] = {{0, 6158, 34}, {41, 65842, 371}, {48, 98663, 557}, {60, 197327, 1114}, {79, 591322, 3338}};
  for (const auto& c : cases) {
    StartVoice(33, 5, c.note, 20);
    const VoiceRecord& v = Voice[33];
    EXPECT_EQ(Step(v), c.step) << "note " << int{c.note};
    EXPECT_EQ(v.advance, c.advance) << "note " << int{c.note};
  }
  // The last case, note 79, is still in the voice: 591322 is 9 * 65536 + 1498.
  EXPECT_EQ(Voice[33].step, 9);
  StartVoice(33, 5, 48, 20);
  EXPECT_EQ(Voice[33].step, 1);
  EXPECT_EQ(Voice[33].stepFraction, 33127);
}

TEST_F(VoiceTest, BeforeACardAnsweredStepsUseTheNominalRate) {
  // BuildTables has stored a rate, so it is cleared here. The step must come out the same as at
  // kRequestedRate.
  sampleRate = 0;
  StartVoice(40, 5, 48, 10);
  EXPECT_EQ(Step(Voice[40]), 98663);
  EXPECT_EQ(Voice[40].active, 1);
}

TEST_F(VoiceTest, StartVoiceFillsTheVoiceFromTheInstrumentAndClearsEffectsAndSlides) {
  VoiceRecord& v = Voice[12];
  // The fill pattern exposes fields that StartVoice leaves alone: one it should set would still
  // read 0x5A. The phase gets a value of its own because it is meant to survive.
  std::memset(&v, 0x5A, sizeof v);
  v.active = 0;
  v.effectPhase = 0x1234;
  StartVoice(12, 5, 48, 40);
  const InstrumentRecord& in = Instrument[5];
  EXPECT_EQ(v.active, 1);
  EXPECT_EQ(v.instrument, 5);
  EXPECT_EQ(v.position, 0u);
  EXPECT_EQ(v.positionFraction, 0);
  EXPECT_EQ(v.sampleSelector, in.sampleSelector);
  EXPECT_EQ(v.sampleOffset, in.sampleOffset);
  EXPECT_EQ(v.sampleLength, 4000u);
  EXPECT_EQ(v.loopStart, 100u);
  EXPECT_EQ(v.sampleEnd, 3000u);
  EXPECT_EQ(v.volume, 40 * 256);
  EXPECT_EQ(v.note, 48);
  EXPECT_EQ(v.effect, 0);
  EXPECT_EQ(v.effectDepth, 0);
  EXPECT_EQ(v.effectSpeed, 0);
  EXPECT_EQ(v.pitchSlide, kSlideIdle);
  EXPECT_EQ(v.volumeSlide, kSlideIdle);
  EXPECT_EQ(v.effectPhase, 0x1234) << "the modulation phase runs on";
  EXPECT_EQ(v.volumeTarget, 0x5A5A) << "inert slide targets are left";
}

TEST_F(VoiceTest, StartVoiceOnAPlayingVoiceRestartsIt) {
  StartVoice(3, 5, 48, 40);
  SetVoiceEffect(3, kEffectVibrato, 20, 16);
  // Thirty blocks is far longer than the three run below, so this slide is still under way when
  // the voice is restarted and the idle flag really has to be written.
  SetVoiceEffect(3, kEffectVolumeSlide, 0, 30);
  for (int i = 0; i < 3; ++i) {
    MixBlock();
    SlideVoices();
  }
  ASSERT_GT(Voice[3].position, 0u);
  const uint16_t phase = Voice[3].effectPhase;
  // Each SlideVoices call adds speed * 64 to the phase, so three calls at speed 16 give 3072.
  // MixBlock is what moves the position.
  EXPECT_EQ(phase, 3 * 16 * 64);
  SetInstrument(6, std::vector<uint8_t>(500, 0x40), 0, 500);
  StartVoice(3, 6, 60, 10);
  EXPECT_EQ(Voice[3].position, 0u);
  EXPECT_EQ(Voice[3].instrument, 6);
  EXPECT_EQ(Voice[3].sampleEnd, 500u);
  EXPECT_EQ(Voice[3].volume, 10 * 256);
  EXPECT_EQ(Voice[3].volumeSlide, kSlideIdle);
  EXPECT_EQ(Voice[3].effect, 0);
  EXPECT_EQ(Voice[3].effectPhase, phase);
}

TEST_F(VoiceTest, InstrumentWithoutSampleMemoryPlaysSilenceWhateverItsPointerFieldsHold) {
  InstrumentRecord& in = Instrument[9];
  in.sampleData = 0;
  in.sampleSelector = 0x1234;
  in.sampleOffset = platform::LinearOf(platform::Allocate(64));  // not this instrument's: must not be read
  // Bytes of 0xFF would be heard if they were mixed, so an all-zero block proves the memory was
  // not read.
  std::memset(platform::Linear(in.sampleOffset, 64), 0xFF, 64);
  in.sampleLength = 64;
  in.sampleEnd = 64;
  StartVoice(20, 9, 48, 63);
  EXPECT_EQ(Voice[20].active, 1);
  EXPECT_EQ(Voice[20].sampleOffset, 0u);
  MixBlock();
  EXPECT_EQ(Mixed(), std::vector<int32_t>(kBlockSamples, 0));
  // Note 48 steps about 1.5 bytes per output sample, so 64 bytes are used up after 43 samples.
  EXPECT_EQ(Voice[20].active, 0) << "its 64 bytes end within the first block";
}

// --- Volume slides ------------------------------------------------------------------

TEST_F(VoiceTest, SetVoiceVolumeToTheSameLevelDoesNothing) {
  StartVoice(40, 5, 48, 30);
  VoiceRecord before = Voice[40];
  SetVoiceVolume(40, 30);
  // The level equals the current volume, so no slide may be set up, not even one with a zero
  // change.
  EXPECT_EQ(std::memcmp(&before, &Voice[40], sizeof before), 0);
}

// A change through SetVoiceVolume is spread over eight blocks. From level 63 that is 16128 / 8 =
// 2016 a block with no remainder, so the eighth block lands on zero, and reaching zero by a slide
// frees the voice.
TEST_F(VoiceTest, SetVoiceVolumeFrom63To0StopsTheVoiceAfterExactlyEightBlocks) {
  StartVoice(40, 5, 48, 63);
  SetVoiceVolume(40, 0);
  EXPECT_EQ(Voice[40].volumeDelta, -2016);
  EXPECT_EQ(Voice[40].volumeSlide, kSlideFalling);
  Slide(7);
  EXPECT_EQ(Voice[40].active, 1);
  EXPECT_EQ(Voice[40].volume, 16128 - 7 * 2016);
  Slide(1);
  EXPECT_EQ(Voice[40].active, 0);
  EXPECT_EQ(Voice[40].volume, 0);
  EXPECT_EQ(Voice[40].volumeSlide, kSlideIdle);
}

struct VolumeSlideCase {
  std::string name;
  uint8_t from;
  int16_t nudge;  // added to the starting volume from * 256
  uint8_t to, blocks;
  int16_t delta;
  uint8_t flag;
  std::vector<uint16_t> volumes;  // after each SlideVoices
  uint8_t flagAfter;
  // GoogleTest finds this by its argument type and prints the case's name instead of the raw bytes
  // of the struct.
  friend void PrintTo(const VolumeSlideCase& c, std::ostream* os) { *os << c.name; }
};

class VolumeSlideTest : public VoiceTest, public ::testing::WithParamInterface<VolumeSlideCase> {};

// The change per block is (target - volume) / blocks, truncated toward zero, so a slide can need
// one block more than asked. From 63 to 1 over three blocks it is -15872 / 3 = -5290; three blocks
// reach 258, and the fourth would pass 256 and is held there.
TEST_P(VolumeSlideTest, EndsOnTheBlockThatReachesTheTarget) {
  const VolumeSlideCase& c = GetParam();
  StartVoice(2, 5, 48, c.from);
  // Moves the volume off a whole level, which StartVoice cannot do. It has to come before the
  // slide is set, because the change per block is worked out from the current volume.
  Voice[2].volume = static_cast<uint16_t>(Voice[2].volume + c.nudge);
  SetVoiceEffect(2, kEffectVolumeSlide, c.to, c.blocks);
  EXPECT_EQ(Voice[2].volumeDelta, c.delta);
  EXPECT_EQ(Voice[2].volumeSlide, c.flag);
  EXPECT_EQ(Voice[2].volumeTarget, std::min<int>(c.to, 63) * 256);
  std::vector<uint16_t> volumes;
  for (size_t i = 0; i < c.volumes.size(); ++i) {
    SlideVoices();
    volumes.push_back(Voice[2].volume);
  }
  EXPECT_EQ(volumes, c.volumes);
  EXPECT_EQ(Voice[2].volumeSlide, c.flagAfter);
}

// In the zero-change case the volume is 2557 and the target 2560: 3 / 8 truncates to 0, which is
// flagged as falling. A falling slide ends once the volume is at or below its target, which is
// already true, so the first block jumps to 2560.
INSTANTIATE_TEST_SUITE_P(
    Cases, VolumeSlideTest,
    ::testing::Values(
        VolumeSlideCase{"FallingPassesTheTargetOnTheFourthBlock", 63, 0, 1, 3, -5290, kSlideFalling,
                        {10838, 5548, 258, 256}, kSlideIdle},
        VolumeSlideCase{"Rising", 10, 0, 20, 4, 640, kSlideRising, {3200, 3840, 4480, 5120}, kSlideIdle},
        VolumeSlideCase{"ZeroChangeTowardAHigherTargetCountsAsFallingAndJumpsThere", 10, -3, 10, 8, 0,
                        kSlideFalling, {2560}, kSlideIdle},
        VolumeSlideCase{"TargetAboveLevel63CountsAs63", 60, 0, 200, 1, 768, kSlideRising, {16128}, kSlideIdle}),
    [](const auto& info) { return info.param.name; });

TEST_F(VoiceTest, ZeroChangeTowardALowerTargetNeverEnds) {
  StartVoice(2, 5, 48, 10);
  // -3 / 8 truncates to 0, and a falling slide waits for a volume at or below 2560 that never
  // comes.
  Voice[2].volume = 2560 + 3;  // three units above level 10, over eight blocks: no change per block
  SetVoiceEffect(2, kEffectVolumeSlide, 10, 8);
  EXPECT_EQ(Voice[2].volumeDelta, 0);
  Slide(100);
  EXPECT_EQ(Voice[2].volume, 2563);
  EXPECT_EQ(Voice[2].volumeSlide, kSlideFalling);
}

TEST_F(VoiceTest, SlidesOverZeroBlocksChangeNothing) {
  StartVoice(2, 5, 48, 10);
  VoiceRecord before = Voice[2];
  SetVoiceEffect(2, kEffectVolumeSlide, 40, 0);
  SetVoiceEffect(2, kEffectPitchSlide, 12, 0);
  // No change per block can be worked out for zero blocks, so both requests must leave before
  // writing a field; even the targets stay as they were.
  EXPECT_EQ(std::memcmp(&before, &Voice[2], sizeof before), 0);
}

// --- Pitch slides -------------------------------------------------------------------

TEST_F(VoiceTest, PitchSlideUpAnOctaveTakesElevenBlocksAndEndsExactly) {
  StartVoice(4, 5, 48, 40);
  SetVoiceEffect(4, kEffectPitchSlide, 12, 10);
  const VoiceRecord& v = Voice[4];
  // (197327 - 98663) / 10 is 9866.4, truncated to 9866. Ten blocks therefore stop 4 short, at
  // 197323, and the eleventh is held at the target.
  EXPECT_EQ(int64_t{v.pitchDelta} * 65536 + v.pitchDeltaFraction, 9866);
  EXPECT_EQ(int64_t{v.pitchTarget} * 65536 + v.pitchTargetFraction, 197327);
  EXPECT_EQ(v.pitchTargetNote, 60);
  EXPECT_EQ(v.pitchSlide, kSlideRising);
  Slide(10);
  EXPECT_EQ(Step(v), 197323);
  EXPECT_EQ(v.pitchSlide, kSlideRising);
  // The note changes only when the slide ends, together with the idle flag.
  EXPECT_EQ(v.note, 48);
  Slide(1);
  EXPECT_EQ(Step(v), 197327);
  EXPECT_EQ(v.pitchSlide, kSlideIdle);
  EXPECT_EQ(v.note, 60);
  // The advance is derived from the step, so it is recomputed before being checked; it matches a
  // voice started on note 60.
  RefreshAdvance();
  EXPECT_EQ(v.advance, 1114u);
}

TEST_F(VoiceTest, PitchSlideDownWithANegativeDelta) {
  StartVoice(4, 5, 60, 40);
  // The note change travels in an unsigned byte and is read back as signed: 244 means -12.
  SetVoiceEffect(4, kEffectPitchSlide, static_cast<uint8_t>(-12), 5);
  const VoiceRecord& v = Voice[4];
  const int64_t d = -19732;  // (98663 - 197327) / 5, rounded toward zero
  EXPECT_EQ(int64_t{v.pitchDelta} * 65536 + v.pitchDeltaFraction, d);
  EXPECT_EQ(v.pitchDelta, -1);
  // A negative change is kept as a whole part rounded down plus a positive fraction: -65536 +
  // 45804 = -19732. Both halves are needed to read it.
  EXPECT_EQ(v.pitchDeltaFraction, 65536 - 19732);
  EXPECT_EQ(v.pitchSlide, kSlideFalling);
  Slide(5);
  // Five blocks reach 98667, still 4 above note 48's step, so a sixth is needed.
  EXPECT_EQ(Step(v), 197327 + 5 * d);
  EXPECT_EQ(v.pitchSlide, kSlideFalling);
  Slide(1);
  EXPECT_EQ(Step(v), 98663);
  EXPECT_EQ(v.note, 48);
}

TEST_F(VoiceTest, SecondPitchSlideIsMeasuredFromTheNoteTheFirstStartedAt) {
  StartVoice(4, 5, 48, 40);
  SetVoiceEffect(4, kEffectPitchSlide, 12, 10);
  Slide(3);
  SetVoiceEffect(4, kEffectPitchSlide, 2, 5);
  // The voice's note is still 48 in mid-slide, so the target is 48 + 2. The step has meanwhile
  // reached 98663 + 3 * 9866 = 128261.
  EXPECT_EQ(Voice[4].pitchTargetNote, 50);
  EXPECT_EQ(int64_t{Voice[4].pitchTarget} * 65536 + Voice[4].pitchTargetFraction, NoteStep(50));
  // The pitch has already risen past note 50's step: the new slide falls to it.
  EXPECT_EQ(Voice[4].pitchSlide, kSlideFalling);
}

TEST_F(VoiceTest, PitchSlideTargetStaysWithinTheNoteTable) {
  StartVoice(4, 5, 75, 40);
  SetVoiceEffect(4, kEffectPitchSlide, 12, 2);
  // 75 + 12 = 87 is held at 79, the highest note; below, 3 - 12 = -9 is held at 0.
  EXPECT_EQ(Voice[4].pitchTargetNote, 79);
  StartVoice(4, 5, 3, 40);
  SetVoiceEffect(4, kEffectPitchSlide, static_cast<uint8_t>(-12), 2);
  EXPECT_EQ(Voice[4].pitchTargetNote, 0);
}

TEST_F(VoiceTest, SlidesRunOnFreedVoices) {
  StartVoice(4, 5, 48, 40);
  SetVoiceEffect(4, kEffectPitchSlide, 12, 10);
  StopVoice(4);
  EXPECT_EQ(IsVoiceActive(4), 0);
  // Eleven blocks finish the octave as they would on a playing voice; ending a pitch slide must
  // not make the voice active again.
  Slide(11);
  EXPECT_EQ(Voice[4].note, 60);
  EXPECT_EQ(Voice[4].active, 0);
}

// --- Modulation and phase --------------------------------------------------------------

TEST_F(VoiceTest, ModulationEffectsSetRoutineDepthAndSpeedAndKeepThePhase) {
  StartVoice(7, 5, 48, 40);
  Voice[7].effectPhase = 0x0100;
  SetVoiceEffect(7, kEffectFineVibrato, 0x90, 255);
  EXPECT_EQ(Voice[7].effect, 28);
  EXPECT_EQ(Voice[7].effectDepth, 0x90);
  EXPECT_EQ(Voice[7].effectSpeed, 255);
  EXPECT_EQ(Voice[7].effectPhase, 0x0100);
  SlideVoices();
  EXPECT_EQ(Voice[7].effectPhase, (0x0100 + 255 * 64) % 65536);
  Slide(4);
  // 256 + 5 * 16320 = 81856, which wraps to 16320 in the 16-bit phase.
  EXPECT_EQ(Voice[7].effectPhase, (0x0100 + 5 * 255 * 64) % 65536) << "wraps modulo 65536";
  SetVoiceEffect(7, 0, 1, 2);
  EXPECT_EQ(Voice[7].effect, 0);
}

// Every voice is free here, so the phases move only if SlideVoices does not skip inactive voices.
TEST_F(VoiceTest, PhaseAdvancesForEveryVoiceActiveOrNot) {
  for (int i = 0; i < kVoiceCount; ++i) Voice[i].effectSpeed = static_cast<uint8_t>(i);
  SlideVoices();
  for (int i = 0; i < kVoiceCount; ++i) EXPECT_EQ(Voice[i].effectPhase, i * 64) << i;
}

TEST_F(VoiceTest, StopAndQuery) {
  EXPECT_EQ(IsVoiceActive(50), 0);
  StartVoice(50, 5, 48, 40);
  EXPECT_EQ(IsVoiceActive(50), 1);
  const uint32_t end = Voice[50].sampleEnd;
  StopVoice(50);
  EXPECT_EQ(IsVoiceActive(50), 0);
  EXPECT_EQ(Voice[50].volume, 40 * 256) << "no fade, nothing else changes";
  EXPECT_EQ(Voice[50].sampleEnd, end);
}

// A voice, instrument or note number out of range drops the whole call, which the comparison with
// the snapshot shows. A level that is too high is lowered to 63 instead, and the voice still
// starts.
TEST_F(VoiceTest, ArgumentsOutsideTheirRangesAreKeptOutOfTheTables) {
  VoiceRecord all[kVoiceCount];
  std::memcpy(all, Voice, sizeof all);
  StartVoice(64, 5, 48, 40);
  StartVoice(10, 128, 48, 40);
  StartVoice(10, 5, 80, 40);
  SetVoiceEffect(200, kEffectVibrato, 1, 1);
  SetVoiceVolume(64, 3);
  StopVoice(255);
  EXPECT_EQ(std::memcmp(all, Voice, sizeof all), 0);
  EXPECT_EQ(IsVoiceActive(64), 0);

  StartVoice(10, 5, 48, 200);
  EXPECT_EQ(Voice[10].volume, 63 * 256);
  SetVoiceEffect(10, 16, 9, 9);
  SetVoiceEffect(10, 255, 9, 9);
  EXPECT_EQ(Voice[10].effect, 0) << "effect numbers above 15 are ignored";
  EXPECT_EQ(Voice[10].effectDepth, 0);
}

}  // namespace
