// modimport.h -- a tracker module (MOD and its variants, XM, S3M, IT, and the other
// formats libxmp reads) as a module, the song as the tracker plays it.
//
// libxmp walks the song (tracker.h); what each channel sounds in each tick becomes the
// events of its track, channel c on track c (channels past the 32 tracks are dropped):
// - a note where the sample (re)starts (a note, a delayed note, a retrigger, a sample
//   offset), placed at the block nearest to its time, the song's time carried over
//   whole rows, so that nothing drifts by more than a block over the song; songs
//   longer than 65535 blocks (18 minutes) put rows on every second (third ...) block;
// - the volume as lines of volume slides, each within 1.5 levels of the tracker's
//   volume at every tick (volume slides, fine slides, note cuts, tremolo, envelopes,
//   fades, global volume);
// - the pitch through the note table: jumps (arpeggio) and glides (portamento) as pitch
//   slides, vibrato as the voice's vibrato with the depth and speed heard.
// Each sample becomes instruments resampled so that the note table plays its notes in
// tune (within a cent where the instruments suffice: a MOD's uneven period table asks
// for a copy per group of notes that share their tuning); a sample started at an
// offset gets a copy that begins there. At the song's end every voice stops.
// The levels are scaled down when the loudest moment of the song would wrap the mixer.
#pragma once

#include <string>
#include <vector>

#include "tools/mkmusic/module.h"

namespace mkmusic {

struct ImportReport {
  std::vector<std::string> warnings;  // one line each
  std::string summary;                // "Protracker M.K., 4 channels, 12 samples as 14 instruments, 2048 rows"
  double seconds = 0;                 // the song's length as placed in blocks: the end of its last row
};

// False with a message, and `module` untouched, for a file that is not a module libxmp
// reads, or one whose song holds no note.
bool ImportModule(const std::vector<uint8_t>& file, Module& module, ImportReport& report, std::string& error);

}  // namespace mkmusic
