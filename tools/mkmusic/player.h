// player.h -- plays a module through grotto's own sound system: the program's driver,
// sequencer, voices and mixer on an emulated PC with its sound card, so that a render
// holds exactly the bytes grotto's card plays.
//
// What the card plays, block by block (370 bytes at 22222 Hz): block 0 is the DMA
// buffer's silence fill, which the card plays while the first sound interrupt mixes;
// block k (k >= 1) is the k-th run of the sound interrupt (MusicTick, mixing,
// conversion, slides). The program starts its music before that first interrupt, so
// the first row of a module sounds from block 5 on, in a render as in grotto.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/mkmusic/module.h"

namespace mkmusic {

struct RenderStats {
  uint64_t wrapped = 0;  // mixed samples whose sum left the 8-bit range and wrapped round
  int peak = 0;          // largest |sum / 4| of a mixed sample, before wrapping
  int maxVoices = 0;     // most voices still playing at the end of a block
};

// The first `blocks` blocks the card plays with the module file `bytes` as grotto's
// music, into `out`, and after them up to `fadeBlocks` more while a music voice still
// sounds. `progress` (if given) is told the blocks played so far after each block.
// False with a message when the program's sound system does not start or its loader
// cannot read the module.
bool PlayModule(const std::vector<uint8_t>& bytes, uint32_t blocks, std::vector<uint8_t>& out, RenderStats* stats,
                std::string& error, const std::function<void(uint32_t)>& progress = {}, uint32_t fadeBlocks = 0);

// PlayModule of the module's file bytes; an empty result if it could not play.
std::vector<uint8_t> RenderModule(const Module& module, uint32_t blocks, RenderStats* stats = nullptr);

}  // namespace mkmusic
