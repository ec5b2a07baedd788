// sequencer.h -- the music sequencer: one row of the module every `speed` blocks,
// each track starting its row's note and effect on its own voice (track t, voice t).
//
// Event format, back to back in a track's data, rows strictly increasing:
//   0  2  row, big-endian (0..65535)
//   2  1  note: 0 none, 1..79 NoteStepTable index
//   3  1  volume level 0..63
//   4  1  instrument 0..127
//   5  1  effect: 0 none (the event ends here, 6 bytes), else 8 bytes:
//   6  1  parameter 1 -- effect 15: the new speed; others: SetVoiceEffect's a
//   7  1  parameter 2 -- SetVoiceEffect's b
// An event cut short by the end of its track is never played: the track has ended.
// Notes above 79, instruments above 127 and effects above 15 do nothing but take
// their place in the track.
#pragma once

#include <cstdint>

inline constexpr uint32_t kStartSpeed = 5;     // blocks per row: about 12 rows a second
inline constexpr uint8_t kEffectSetSpeed = 15;
inline constexpr uint32_t kShortEventBytes = 6;  // an event with effect 0
inline constexpr uint32_t kLongEventBytes = 8;   // an event with an effect and its two parameters

extern volatile uint8_t musicOn;  // 0: MusicTick does nothing
extern uint32_t speed;            // MusicTick calls per row (0 acts as 1)
extern uint32_t rowTicks;         // MusicTick calls since the last row
extern uint32_t currentRow;       // row to play next

// Row 0, speed 5, on. Does not rewind the tracks (only LoadModule does).
void StartMusic();
// Off; voices that sound keep sounding.
void StopMusic();
// One block of music; called by the sound interrupt before the block is mixed. Plays
// a row on every `speed`-th call: the first row on the fifth call after StartMusic.
void MusicTick();
