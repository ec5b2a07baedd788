// wave.h -- an instrument from a WAV file: 8- or 16-bit PCM, mono or stereo, any rate,
// resampled so that it plays at its recorded pitch on its home note, as the module's
// unsigned 8-bit samples, with the file's sampler loop or one the score gives.
#pragma once

#include <string>

#include "tools/mkmusic/module.h"
#include "tools/mkmusic/score.h"

namespace mkmusic {

// The largest sample a WAV instrument may become, in bytes (about three minutes at the
// home note): the program keeps every sample in its 64 MiB of extended memory.
constexpr size_t kMaxWaveBytes = 4u << 20;

// Reads `in.wavPath` (relative to `folder` unless absolute) into `out`. Stereo is mixed
// to mono; the rate becomes NoteByteRate(in.home); levels are kept (full scale is
// 128 +- 127). A loop (the score's, else the first loop of the file's sampler chunk)
// becomes loopStart and sampleEnd, with a copy of its first bytes after the end; a loop
// from the first frame gets one byte before it, since loopStart 0 means "no loop".
// False with a message (without the score's location) for a file it cannot use.
bool LoadWave(const ScoreInstrument& in, const std::string& folder, Instrument& out, std::string& error);

}  // namespace mkmusic
