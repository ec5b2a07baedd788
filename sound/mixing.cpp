// mixing.cpp -- the sound tables, the block mixer, the byte conversion and the two
// modulation effects.
#include "sound/mixing.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

#include "platform/platform.h"
#include "sound/driver.h"

// The record layout is binding: every field at its byte offset.
static_assert(offsetof(VoiceRecord, active) == 0x00);
static_assert(offsetof(VoiceRecord, reserved) == 0x01);
static_assert(offsetof(VoiceRecord, instrument) == 0x02);
static_assert(offsetof(VoiceRecord, position) == 0x03);
static_assert(offsetof(VoiceRecord, positionFraction) == 0x07);
static_assert(offsetof(VoiceRecord, step) == 0x09);
static_assert(offsetof(VoiceRecord, stepFraction) == 0x0D);
static_assert(offsetof(VoiceRecord, sampleSelector) == 0x0F);
static_assert(offsetof(VoiceRecord, sampleOffset) == 0x11);
static_assert(offsetof(VoiceRecord, sampleLength) == 0x15);
static_assert(offsetof(VoiceRecord, loopStart) == 0x19);
static_assert(offsetof(VoiceRecord, sampleEnd) == 0x1D);
static_assert(offsetof(VoiceRecord, advance) == 0x21);
static_assert(offsetof(VoiceRecord, volume) == 0x25);
static_assert(offsetof(VoiceRecord, note) == 0x27);
static_assert(offsetof(VoiceRecord, effect) == 0x28);
static_assert(offsetof(VoiceRecord, effectDepth) == 0x29);
static_assert(offsetof(VoiceRecord, effectSpeed) == 0x2A);
static_assert(offsetof(VoiceRecord, effectPhase) == 0x2B);
static_assert(offsetof(VoiceRecord, pitchSlide) == 0x2D);
static_assert(offsetof(VoiceRecord, pitchTarget) == 0x2E);
static_assert(offsetof(VoiceRecord, pitchTargetFraction) == 0x32);
static_assert(offsetof(VoiceRecord, pitchDelta) == 0x34);
static_assert(offsetof(VoiceRecord, pitchDeltaFraction) == 0x38);
static_assert(offsetof(VoiceRecord, pitchTargetNote) == 0x3A);
static_assert(offsetof(VoiceRecord, volumeSlide) == 0x3B);
static_assert(offsetof(VoiceRecord, volumeTarget) == 0x3C);
static_assert(offsetof(VoiceRecord, volumeDelta) == 0x3E);
static_assert(sizeof(Voice) == 64 * 64);

VoiceRecord Voice[kVoiceCount];
int8_t SineTable[256];
int8_t VolumeStorage[kVolumeLevels * 256 + 512];
uint32_t volumeTableOffset;
int32_t MixBuffer[kBlockSamples];

namespace {

int32_t NoEffect(const VoiceRecord&, int32_t workingStep) { return workingStep; }

}  // namespace

int32_t Vibrato(const VoiceRecord& voice, int32_t workingStep) {
  const int32_t m = SineTable[voice.effectPhase >> 8] * static_cast<int32_t>(voice.effectDepth);
  return workingStep + m;
}

int32_t FineVibrato(const VoiceRecord& voice, int32_t workingStep) {
  // The depth is a signed byte here; the product fits 16 bits, the shift floors.
  const int16_t product = static_cast<int16_t>(SineTable[voice.effectPhase >> 8] * static_cast<int8_t>(voice.effectDepth));
  return workingStep + (product >> 4);
}

const EffectRoutine EffectRoutines[kEffectRoutines] = {
    NoEffect, Vibrato,  NoEffect, NoEffect, NoEffect, NoEffect, NoEffect, FineVibrato,
    NoEffect, NoEffect, NoEffect, NoEffect, NoEffect, NoEffect, NoEffect, NoEffect,
};

void BuildSoundTables() {
  platform::Print("SFX_CALC: Digital effects ...\n");
  // 2pi/256 held in single precision (a little above the exact value, so the peaks
  // stay at +-127); the product and the sine in double.
  const double c = static_cast<float>(2.0 * std::numbers::pi / 256.0);
  for (int j = 0; j < 256; ++j) SineTable[j] = static_cast<int8_t>(std::trunc(128.0 * std::sin(j * c)));

  platform::Print("SFX_CALC: Volume interpolation ...\n");
  volumeTableOffset = 256 - static_cast<uint32_t>(reinterpret_cast<uintptr_t>(VolumeStorage) % 256);
  for (int j = 0; j < kVolumeLevels; ++j) {
    int8_t* row = VolumeStorage + volumeTableOffset + 256 * j;
    for (int i = 0; i < 256; ++i) row[i] = static_cast<int8_t>(((i - 128) * j) >> 6);
  }
}

void RefreshAdvance() {
  for (VoiceRecord& v : Voice) v.advance = AdvanceOf(StepOf(v));
}

namespace {

// The sample bytes a voice may read: `length` bytes at `bytes`, or none.
struct SampleMemory {
  const uint8_t* bytes;
  uint32_t length;
};

SampleMemory SampleOf(const VoiceRecord& v) {
  if (v.sampleOffset == 0 || v.sampleLength == 0) return {nullptr, 0};
  const uint8_t* p = platform::Linear(v.sampleOffset, v.sampleLength);
  return p ? SampleMemory{p, v.sampleLength} : SampleMemory{nullptr, 0};
}

// Mixes `count` samples from `out` on, the play position being `position` in 1/65536
// byte (48.16, signed, so a step that a modulation made negative cannot wrap it) and
// moving by `step` per sample. Returns the position after the last sample. Every
// read lies inside the sample: a pass whose first and last read both do (the usual
// case) runs without a test per sample, any other one clamps each read.
int64_t MixPass(const SampleMemory& sample, const int8_t* row, int32_t* out, uint32_t count, int64_t position,
                int32_t step) {
  if (count == 0) return position;
  const int64_t end = position + static_cast<int64_t>(count) * step;
  if (sample.bytes == nullptr) return end;  // no sample memory: silence
  const int64_t first = position >> 16;
  const int64_t last = (position + static_cast<int64_t>(count - 1) * step) >> 16;
  const int64_t limit = sample.length;
  if (first >= 0 && first < limit && last >= 0 && last < limit) {
    for (uint32_t k = 0; k < count; ++k) {
      out[k] += row[sample.bytes[position >> 16]];
      position += step;
    }
  } else {
    for (uint32_t k = 0; k < count; ++k) {
      out[k] += row[sample.bytes[std::clamp<int64_t>(position >> 16, 0, limit - 1)]];
      position += step;
    }
  }
  return end;
}

void StorePosition(VoiceRecord& v, int64_t position) {
  if (position < 0) position = 0;  // a modulated step ran the position back past byte 0
  v.position = static_cast<uint32_t>(position >> 16);
  v.positionFraction = static_cast<uint16_t>(position);
}

int64_t PositionOf(const VoiceRecord& v) { return static_cast<int64_t>(v.position) << 16 | v.positionFraction; }

void MixVoice(VoiceRecord& v) {
  const SampleMemory sample = SampleOf(v);
  const int8_t* row = VolumeRow((v.volume >> 8) & (kVolumeLevels - 1));
  const EffectRoutine effect = EffectRoutines[(v.effect / 4) % kEffectRoutines];
  const int32_t step = StepOf(v);
  const uint32_t end = v.sampleEnd;

  // First pass: does the block reach sampleEnd? A position at or past the end, or a
  // sample shorter than one block's advance, meets it at once.
  const bool endMet = !(v.advance < end && v.position < end - v.advance);
  uint32_t count = kBlockSamples;
  if (endMet) {
    count = 0;
    if (v.position < end && step > 0) {
      count = static_cast<uint32_t>((static_cast<uint64_t>(end - v.position) << 16) / static_cast<uint32_t>(step));
      count = std::min(count, kBlockSamples);
    }
  }
  // No modulation in a pass that meets the end: the end test used the plain step.
  int64_t position = MixPass(sample, row, MixBuffer, count, PositionOf(v), endMet ? step : effect(v, step));
  if (!endMet) {
    StorePosition(v, position);
    return;
  }
  if (v.loopStart == 0) {
    v.active = 0;
    return;
  }

  // From loopStart, keeping the fraction (what the last step went past the end is
  // dropped). A loop shorter than the rest of the block wraps again as often as it
  // must; each such pass mixes at least one sample, so the block always ends.
  const int32_t loopStep = effect(v, step);
  const int64_t endPosition = static_cast<int64_t>(end) << 16;
  uint32_t done = count;
  while (done < kBlockSamples) {
    position = static_cast<int64_t>(v.loopStart) << 16 | (position & 0xFFFF);
    uint32_t n = kBlockSamples - done;
    const bool wraps = v.loopStart < end && loopStep > 0 && position + static_cast<int64_t>(n) * loopStep >= endPosition;
    if (wraps) {
      // The samples read before the position reaches sampleEnd.
      n = static_cast<uint32_t>((endPosition - position + loopStep - 1) / loopStep);
    }
    position = MixPass(sample, row, MixBuffer + done, n, position, loopStep);
    done += n;
  }
  StorePosition(v, position);
}

}  // namespace

void MixBlock() {
  platform::DisableInterrupts();
  std::fill(std::begin(MixBuffer), std::end(MixBuffer), 0);
  for (int i = kVoiceCount - 1; i >= 0; --i) {
    if (Voice[i].active & 1) MixVoice(Voice[i]);
  }
  platform::EnableInterrupts();
}

void ConvertBlock() {
  platform::DisableInterrupts();
  if (uint8_t* half = dmaAddress ? platform::Linear(dmaAddress + halfOffset, kBlockSamples) : nullptr) {
    for (uint32_t i = 0; i < kBlockSamples; ++i) half[i] = static_cast<uint8_t>((MixBuffer[i] >> 2) + 128);
  }
  platform::EnableInterrupts();
}
