// voice.cpp -- starting, steering and stopping voices, and the per-block slides.
#include "sound/voice.h"

#include <algorithm>

#include "platform/platform.h"
#include "sound/driver.h"
#include "sound/mixing.h"
#include "sound/module.h"

// Turns notes into 16.16 playback steps and keeps the Voice records that are started, steered and
// stopped here. StartVoice fills a record from an instrument and sets its slides idle;
// SetVoiceEffect then stores a modulation or, through the two slide starters, a target and a
// per-block delta. A slide moves only when SlideVoices runs, which adds the delta and settles the
// value on its target.
const uint16_t NoteStepTable[kNoteCount] = {
    522,   553,   586,   621,   658,   697,   739,   783,   829,   879,   931,   986,    // 0..11
    1045,  1107,  1173,  1243,  1317,  1395,  1478,  1566,  1659,  1758,  1862,  1973,   // 12..23
    2090,  2214,  2346,  2486,  2634,  2790,  2956,  3132,  3319,  3516,  3725,  3946,   // 24..35
    4181,  4430,  4693,  4972,  5268,  5581,  5913,  6265,  6637,  7032,  7450,  7893,   // 36..47
    8363,  8860,  9387,  9945,  10537, 11163, 11827, 12530, 13275, 14065, 14901, 15787,  // 48..59
    16726, 17721, 18774, 19890, 21073, 22327, 23654, 25061, 26537, 28130, 29803, 31575,  // 60..71
    33452, 35441, 37549, 39782, 42147, 44653, 47309, 50122,                              // 72..79
};

namespace {

constexpr uint8_t kMaxLevel = kVolumeLevels - 1;

uint8_t Level(uint8_t level) { return std::min(level, kMaxLevel); }

// Also rejoins negative values split by >> 16 and a cast: -32768 is stored as whole -1, fraction
// 32768, and comes back as -65536 + 32768.
int64_t Fixed(int32_t whole, uint16_t fraction) { return static_cast<int64_t>(whole) * 65536 + fraction; }

void SetStep(VoiceRecord& v, int64_t step) {
  v.step = static_cast<int32_t>(step >> 16);
  v.stepFraction = static_cast<uint16_t>(step);
}

// blocks must not be 0. The division truncates, so a slide can run longer than asked: 0 to level
// 63 over 100 blocks moves 161 a block, stands at 16100 after 100 and reaches 16128 on the 101st.
void StartVolumeSlide(VoiceRecord& v, uint8_t level, uint8_t blocks) {
  const int32_t target = Level(level) * 256;
  v.volumeTarget = static_cast<uint16_t>(target);
  v.volumeDelta = static_cast<int16_t>((target - static_cast<int32_t>(v.volume)) / blocks);
  v.volumeSlide = v.volumeDelta > 0 ? kSlideRising : kSlideFalling;
}

// Counts semitones from v.note but starts at the current step, which may be partway through an
// earlier slide. From note 78, +5 is clamped to 79.
void StartPitchSlide(VoiceRecord& v, int8_t semitones, uint8_t blocks) {
  const uint8_t note = static_cast<uint8_t>(std::clamp(v.note + semitones, 0, kNoteCount - 1));
  const int64_t target = NoteStep(note);
  const int64_t delta = (target - Fixed(v.step, v.stepFraction)) / blocks;
  v.pitchTargetNote = note;
  v.pitchTarget = static_cast<int32_t>(target >> 16);
  v.pitchTargetFraction = static_cast<uint16_t>(target);
  v.pitchDelta = static_cast<int32_t>(delta >> 16);
  v.pitchDeltaFraction = static_cast<uint16_t>(delta);
  v.pitchSlide = delta > 0 ? kSlideRising : kSlideFalling;
}

}  // namespace

int32_t NoteStep(uint8_t note) { return NoteStepAt(note, sampleRate != 0 ? sampleRate : kRequestedRate); }

// Note 48 at 22222 Hz: 8363 * 65536 / 5555 = 98663, about 1.5 bytes per sample. The largest entry,
// 50122, times 65536 still fits in 32 unsigned bits.
int32_t NoteStepAt(uint8_t note, uint32_t rate) {
  return static_cast<int32_t>(uint32_t{NoteStepTable[note]} * 65536u / (rate / 4));
}

void StartVoice(uint8_t voice, uint8_t instrument, uint8_t note, uint8_t level) {
  if (voice >= kVoiceCount || instrument >= kInstrumentCount || note >= kNoteCount) return;
  VoiceRecord& v = Voice[voice];
  const InstrumentRecord& in = Instrument[instrument];
  const int32_t step = NoteStep(note);
  v.advance = AdvanceOf(step);
  v.position = 0;
  v.positionFraction = 0;
  SetStep(v, step);
  v.instrument = instrument;
  // An instrument without sample memory gives the voice none: it plays silence,
  // whatever the file held at the places of the pointer fields.
  const bool hasSample = in.sampleData != 0;
  v.sampleSelector = hasSample ? in.sampleSelector : 0;
  v.sampleOffset = hasSample ? in.sampleOffset : 0;
  v.sampleEnd = in.sampleEnd;
  v.loopStart = in.loopStart;
  v.sampleLength = in.sampleLength;
  v.note = note;
  v.effect = 0;
  v.effectDepth = 0;
  v.effectSpeed = 0;
  // A slide left from the previous note would pull the new one to the old target, and a fade to 0
  // would free the voice.
  v.pitchSlide = kSlideIdle;
  v.volumeSlide = kSlideIdle;
  v.volume = static_cast<uint16_t>(Level(level) * 256);
  v.active = 1;
}

void SetVoiceEffect(uint8_t voice, uint8_t effect, uint8_t a, uint8_t b) {
  if (voice >= kVoiceCount || effect >= kEffectRoutines) return;
  VoiceRecord& v = Voice[voice];
  if (effect == kEffectVolumeSlide) {
    if (b != 0) StartVolumeSlide(v, a, b);
  } else if (effect == kEffectPitchSlide) {
    // The cast makes a signed: 0xFE slides down 2 semitones.
    if (b != 0) StartPitchSlide(v, static_cast<int8_t>(a), b);
  } else {
    v.effect = static_cast<uint8_t>(4 * effect);
    v.effectDepth = a;
    v.effectSpeed = b;
  }
}

void SetVoiceVolume(uint8_t voice, uint8_t level) {
  if (voice >= kVoiceCount) return;
  // A voice already at volume 0 and asked for level 0 gets no slide, so it is not freed here.
  if (Voice[voice].volume == Level(level) * 256) return;
  SetVoiceEffect(voice, kEffectVolumeSlide, level, kVolumeGlideBlocks);
}

void StopVoice(uint8_t voice) {
  if (voice < kVoiceCount) Voice[voice].active = 0;
}

uint8_t IsVoiceActive(uint8_t voice) { return voice < kVoiceCount ? Voice[voice].active : 0; }

void SlideVoices() {
  platform::DisableInterrupts();
  for (int i = kVoiceCount - 1; i >= 0; --i) {
    VoiceRecord& v = Voice[i];
    // The phase wraps at 65536: speed 16 adds 1024 a block and comes round after 64 blocks.
    v.effectPhase = static_cast<uint16_t>(v.effectPhase + v.effectSpeed * 64);

    if (v.pitchSlide != kSlideIdle) {
      const int64_t step = Fixed(v.step, v.stepFraction) + Fixed(v.pitchDelta, v.pitchDeltaFraction);
      const int64_t target = Fixed(v.pitchTarget, v.pitchTargetFraction);
      const bool ended = v.pitchSlide == kSlideRising ? step >= target : step <= target;
      if (ended) {
        SetStep(v, target);
        v.pitchSlide = kSlideIdle;
        // The note changes only when the slide ends; until then v.note keeps the starting note.
        v.note = v.pitchTargetNote;
      } else {
        SetStep(v, step);
      }
    }

    if (v.volumeSlide != kSlideIdle) {
      // Signed 32-bit, because the last falling step can pass below 0: 100 - 161 would wrap to a
      // high volume in 16 bits.
      const int32_t volume = static_cast<int32_t>(v.volume) + v.volumeDelta;
      const bool ended = v.volumeSlide == kSlideRising ? volume >= v.volumeTarget : volume <= v.volumeTarget;
      if (ended) {
        v.volume = v.volumeTarget;
        v.volumeSlide = kSlideIdle;
        if (v.volumeTarget == 0) v.active = 0;
      } else {
        v.volume = static_cast<uint16_t>(volume);
      }
    }
  }
  platform::EnableInterrupts();
}
