// mixing.h -- the software mixer: 64 voices of 8-bit samples scaled by volume tables
// into one block of 370 samples, converted to the 8-bit unsigned bytes the card plays.
//
// Voices 0..31 play the music (voice t plays track t), voices 32..63 the sound
// sources. A voice reads one sample byte per output sample at a 16.16 fixed-point
// play position that moves by its step; its volume is 8.8 with the level 0..63 in
// the high byte, and the level picks the VolumeTable row. The end of a sample and
// its loop are found once per block from the precomputed `advance`, never per sample.
//
// Once per block the sound interrupt runs MusicTick, RefreshAdvance, MixBlock,
// ConvertBlock and SlideVoices, in this order. MixBlock and ConvertBlock run with
// interrupts disabled and enable them when they finish, so the timer and keyboard
// can come in between the steps but never see a voice half mixed.
//
// Sample reads stay inside the sample's memory: a read position outside
// 0..sampleLength-1 reads the nearest end byte of the sample, and a voice without
// sample memory (sampleOffset 0) plays silence while its position still moves.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

inline constexpr int kVoiceCount = 64;
inline constexpr int kMusicVoices = 32;        // voices 0..31; 32..63 belong to the sound sources
inline constexpr uint32_t kBlockSamples = 370;  // samples per block, bytes per DMA buffer half
inline constexpr int kVolumeLevels = 64;
inline constexpr int kEffectRoutines = 16;
inline constexpr uint8_t kSilenceByte = 0x80;

// One voice: 64 bytes, packed, little-endian, at these byte offsets (the layout is
// part of the mixer's contract; see the static_asserts in mixing.cpp).
struct __attribute__((packed)) VoiceRecord {
  uint8_t active;                 // 0x00: bit 0 set = playing
  uint8_t reserved;               // 0x01
  uint8_t instrument;             // 0x02: instrument the voice was started on
  uint32_t position;              // 0x03: play position, whole bytes from sample byte 0
  uint16_t positionFraction;      // 0x07: play position, 1/65536 byte
  int32_t step;                   // 0x09: bytes per output sample, integer part
  uint16_t stepFraction;          // 0x0D: bytes per output sample, 1/65536
  uint16_t sampleSelector;        // 0x0F: the instrument's selector; carried, not read through
  uint32_t sampleOffset;          // 0x11: linear address of sample byte 0; 0 = no sample memory
  uint32_t sampleLength;          // 0x15: bytes of sample memory; reads are kept below it
  uint32_t loopStart;             // 0x19: where playback resumes at sampleEnd; 0 = one-shot
  uint32_t sampleEnd;             // 0x1D: byte offset where playback ends or loops
  uint32_t advance;               // 0x21: whole bytes per block: (16.16 step * 370) >> 16
  uint16_t volume;                // 0x25: 8.8; high byte = level 0..63
  uint8_t note;                   // 0x27: NoteStepTable index now sounding
  uint8_t effect;                 // 0x28: 4 * effect number (0..15)
  uint8_t effectDepth;            // 0x29: modulation depth
  uint8_t effectSpeed;            // 0x2A: modulation speed: phase += 64 * speed per block
  uint16_t effectPhase;           // 0x2B: modulation phase; high byte indexes SineTable
  uint8_t pitchSlide;             // 0x2D: 0 none, 1 rising, 2 falling
  int32_t pitchTarget;            // 0x2E: step the slide ends at, integer part
  uint16_t pitchTargetFraction;   // 0x32: and its fraction
  int32_t pitchDelta;             // 0x34: step change per block, integer part (signed 16.16)
  uint16_t pitchDeltaFraction;    // 0x38: and its fraction
  uint8_t pitchTargetNote;        // 0x3A: written into `note` when the slide ends
  uint8_t volumeSlide;            // 0x3B: 0 none, 1 rising, 2 falling
  uint16_t volumeTarget;          // 0x3C: 8.8 volume the slide ends at (a level * 256)
  int16_t volumeDelta;            // 0x3E: 8.8 volume change per block
};
static_assert(sizeof(VoiceRecord) == 64);
static_assert(std::endian::native == std::endian::little, "the voice record is little-endian");

// Values of `pitchSlide` and `volumeSlide`.
inline constexpr uint8_t kSlideIdle = 0;
inline constexpr uint8_t kSlideRising = 1;
inline constexpr uint8_t kSlideFalling = 2;

// Effect numbers that have a routine; all others do nothing.
inline constexpr uint8_t kEffectVibrato = 1;
inline constexpr uint8_t kEffectFineVibrato = 7;

// All zero at program start: every voice free.
extern VoiceRecord Voice[kVoiceCount];

// 128 * sin(j * 2pi/256), truncated; peaks +127 (j = 64) and -127 (j = 192).
extern int8_t SineTable[256];

// VolumeTable row j, column i = ((i - 128) * j) >> 6, flooring. The rows start on
// 256-byte boundaries inside VolumeStorage, volumeTableOffset (1..256) bytes in, so a
// row's address with the sample byte as its low byte is the entry. Zero (and the
// offset 0) until BuildSoundTables.
extern int8_t VolumeStorage[kVolumeLevels * 256 + 512];
extern uint32_t volumeTableOffset;
inline const int8_t* VolumeRow(int level) { return VolumeStorage + volumeTableOffset + 256 * level; }

// One signed 32-bit accumulator per sample of the block; cleared by every MixBlock.
extern int32_t MixBuffer[kBlockSamples];

// A per-block modulation: takes the pass's working step (16.16) and returns it
// modulated. Reads only the voice's effectPhase and effectDepth and the SineTable.
using EffectRoutine = int32_t (*)(const VoiceRecord& voice, int32_t workingStep);
extern const EffectRoutine EffectRoutines[kEffectRoutines];
int32_t Vibrato(const VoiceRecord& voice, int32_t workingStep);
int32_t FineVibrato(const VoiceRecord& voice, int32_t workingStep);

// The voice's step as one 16.16 value.
inline int32_t StepOf(const VoiceRecord& v) {
  return static_cast<int32_t>(static_cast<uint32_t>(v.step) << 16 | v.stepFraction);
}
// Whole bytes a 16.16 step moves in one block (unsigned 32-bit product).
inline uint32_t AdvanceOf(int32_t step) { return static_cast<uint32_t>(step) * kBlockSamples >> 16; }

// Prints the two SFX_CALC lines and builds SineTable and VolumeTable. Once, at start-up.
void BuildSoundTables();
// Sets every voice's `advance` from its step (all 64, so a slid effect voice is
// never mixed with a stale advance).
void RefreshAdvance();
// Mixes every playing voice, 63 down to 0, into MixBuffer: each adds exactly 370
// samples, or fewer when a one-shot sample ends in the block (the voice is then free).
// A sample that ends in the block and loops goes on from loopStart in the same block.
void MixBlock();
// Writes ((accumulator >> 2) + 128) mod 256 for each of the 370 accumulators into the
// DmaBuffer half at halfOffset. No clipping: loud sums wrap.
void ConvertBlock();
