// voice.h -- the voice operations: start a voice on an instrument at a note and a
// level, give it a slide or a modulation, glide its volume, stop and query it; and
// SlideVoices, the per-block step that moves the slides and the modulation phase.
//
// Steps are 16.16 bytes per output sample: NoteStepTable[note] * 65536 / (rate / 4),
// the rate being the card's stored output rate (22222 Hz, so the divisor is 5555).
// Before a card has answered (rate 0) the steps are formed for the nominal 22222 Hz.
//
// Callers: the sequencer (sound interrupt) on voices 0..31, the sound sources (timer
// interrupt) on 32..63. StartVoice writes `active` last, so a voice is never mixed
// half set up. Arguments outside their ranges are kept out of the tables: a call
// naming a voice above 63, an instrument above 127 or a note above 79 does nothing,
// and levels above 63 count as 63.
#pragma once

#include <cstdint>

inline constexpr int kNoteCount = 80;
// A quarter of the rate in Hz at which a sample plays for note n; entry 48 is 8363.
extern const uint16_t NoteStepTable[kNoteCount];

// Effect numbers that SetVoiceEffect turns into slides.
inline constexpr uint8_t kEffectPitchSlide = 8;   // a: signed semitones, b: blocks
inline constexpr uint8_t kEffectVolumeSlide = 9;  // a: target level, b: blocks
inline constexpr uint8_t kVolumeGlideBlocks = 8;  // SetVoiceVolume's slide, about 133 ms

// The 16.16 step of `note` at the stored output rate.
int32_t NoteStep(uint8_t note);
// The 16.16 step of `note` (0..79) at an output rate of `rate` Hz.
int32_t NoteStepAt(uint8_t note, uint32_t rate);

// (Re)starts `voice` at position 0 on the instrument's sample, at the note's pitch,
// at volume level * 256, with no slide and no effect; the modulation phase runs on.
void StartVoice(uint8_t voice, uint8_t instrument, uint8_t note, uint8_t level);
// Effect 9: volume slide to level a over b blocks; 8: pitch slide by a (signed)
// semitones over b blocks, the target note kept within 0..79; b = 0 changes nothing.
// 0..7, 10..15: selects the modulation routine with depth a and speed b. Effect
// numbers above 15 are ignored. The voice's `active` byte is not looked at.
void SetVoiceEffect(uint8_t voice, uint8_t effect, uint8_t a, uint8_t b);
// Slides the volume to `level` over 8 blocks, unless it is exactly there already.
void SetVoiceVolume(uint8_t voice, uint8_t level);
// Frees the voice at once.
void StopVoice(uint8_t voice);
// The voice's `active` byte (0 for a voice number above 63).
uint8_t IsVoiceActive(uint8_t voice);
// For every voice, 63 down to 0, active or not: advance the modulation phase by
// 64 * effectSpeed, then the pitch slide, then the volume slide. A slide ends on the
// first block that reaches or passes its target and is then set to it exactly; a
// volume slide that ends at 0 frees the voice. Runs with interrupts disabled.
void SlideVoices();
