// sources.h -- positional sound sources: up to 16 places on the map whose sound gets
// quieter with the distance to the view, each keeping one effect voice (32..63)
// playing at that volume; and ShowVoices, an on-screen monitor of the playing voices.
//
// Each tick the timer interrupt calls UpdateSoundSources. Level at distance d whole
// map cells: loudness - 64 d (in 1/256 volume steps, at most 0x3f00); a source above
// 0 holds a voice and slides it to level >> 8 (at least 1); a source at 0 or below
// gives its voice back. A held voice whose one-shot sample has ended stays held and
// steered but does not sound again. Nothing in the start-up sequence makes a source
// active, so in the program as built the update finds nothing to do.
#pragma once

#include <cstdint>

inline constexpr int kSoundSourceCount = 16;
inline constexpr uint8_t kFirstEffectVoice = 32;  // the sources use voices 32..63 only
inline constexpr int32_t kFullLoudness = 0x3f00;  // level 63 in 1/256 volume steps
inline constexpr int32_t kLoudnessPerCell = 64;   // a quarter of a volume step per map cell

struct SoundSourceRecord {
  uint8_t active;      // 1: the source takes part in the update
  uint8_t hasVoice;    // 1: it holds `voice`
  uint8_t voice;       // the voice it holds, 32..63
  int32_t x;           // 1/1024 cell, as ViewPose
  int32_t y;           // 1/1024 cell
  int32_t z;           // 1/1024 unit; not used by the update
  int32_t loudness;    // level at distance 0 in 1/256 volume steps; 0x3f00 and above is full
  uint8_t instrument;  // played instrument
  uint8_t note;        // played note
};

// All inactive at program start.
extern SoundSourceRecord SoundSource[kSoundSourceCount];
// The effect voice a source that needs one tries first (32..63 once InitSoundSources
// ran; the search starts at 32 if it never did).
extern uint8_t nextVoice;

// Keeps each active source's voice at the level its distance from ViewPose gives.
void UpdateSoundSources();
// Places the three preset sources (0..2) and sets nextVoice to 32.
void InitSoundSources();
// One line per playing voice, voice 0 first, from y = 0 down in steps of 10 in the
// draw page: the voice number at x = 0, its volume level at x = 40 (2 digits each),
// and "Volume Slide" at x = 80 while its volume slides.
void ShowVoices();
