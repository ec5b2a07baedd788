// state.h -- the sound system's records back at their program-start zero, for code that
// runs the sound system more than once in one process (the tests, the music tool).
#pragma once

// Every voice free, the tables unbuilt, the driver off with no card settings, no
// module loaded (the tracks' and samples' memory is left to its allocator), the
// sequencer off and every sound source inactive.
void ResetSoundSystem();
