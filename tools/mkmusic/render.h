// render.h -- a small player for listening to a module: the sequencer, the voices with
// their slides and vibrato, and the mixer, block by block as the program runs them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/mkmusic/module.h"

namespace mkmusic {

struct RenderStats {
  uint64_t wrapped = 0;  // output samples whose sum left the 8-bit range and wrapped round
  int peak = 0;          // largest |output - 128| before wrapping
  int maxVoices = 0;     // most voices playing in one block
};

// The first `blocks` blocks (370 samples each) of the module's music from the start,
// as unsigned 8-bit samples at 22222 Hz.
std::vector<uint8_t> RenderModule(const Module& module, uint32_t blocks, RenderStats* stats = nullptr);

// Writes 8-bit mono PCM at 22222 Hz as a WAV file.
bool WriteWav(const std::string& path, const std::vector<uint8_t>& samples, std::string& error);

}  // namespace mkmusic
