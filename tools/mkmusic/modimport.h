// modimport.h -- a ProTracker-style MOD file as a module: M.K., M!K!, FLT4, 4CHN, 6CHN,
// 8CHN and the old 15-sample files.
//
// Channel c plays on track c, and the speed changes on the track after the last channel.
// Samples 1..31 become instruments 0..30, their signed bytes made unsigned, with their
// loops. Each note's period (PAL, with the sample's finetune) becomes the nearest note of
// the note table; speed and tempo become blocks per row. Mapped effects: C volume set,
// A volume slide (and the volume part of 5 and 6), 4 vibrato, 3 portamento to a note as
// a pitch slide, F speed and tempo; B and D steer the order of the rows. Every other
// effect is dropped, one warning per kind with its count. The song is walked once
// through: a jump back to a position already played ends it.
#pragma once

#include <string>
#include <vector>

#include "tools/mkmusic/module.h"

namespace mkmusic {

struct ImportReport {
  std::vector<std::string> warnings;  // one line each
  std::string summary;                // "4 channels, 31 samples (12 with data), 2048 rows"
};

// False with a message, and `module` untouched, for a file that is not a MOD or is broken.
bool ImportMod(const std::vector<uint8_t>& file, Module& module, ImportReport& report, std::string& error);

}  // namespace mkmusic
