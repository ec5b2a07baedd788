// module.h -- the music module: 32 tracks of note events and 128 instruments with
// their samples, read once at start-up from one file; and LoadSample, which makes a
// whole file of raw sample bytes into one instrument.
//
// The file's layout is in sound/module_format.h. Bytes after the last sample are not
// read.
//
// What the file cannot give is left silent: a track whose memory cannot be had is
// empty; a sample whose memory cannot be had has sampleData 0, and its bytes are
// skipped so the next header is read from its own place; a file that ends early
// keeps what was read (the unread bytes of a sample are silence) and leaves every
// later track empty and every later instrument zero.
#pragma once

#include <cstdint>

#include "sound/module_format.h"

// Track t, played on voice t. Zero until LoadModule.
extern uint32_t trackLength[kTrackCount];    // bytes of event data
extern uint8_t* trackData[kTrackCount];      // the event data; null for an empty track
extern uint32_t trackPosition[kTrackCount];  // offset of the next event; 0 after loading

extern InstrumentRecord Instrument[kInstrumentCount];

// Reads the module file `name` into the tracks and instruments and leaves the
// sequencer off. When the file cannot be opened it prints one line naming it and the
// reason, loads nothing and returns false.
bool LoadModule(const char* name);
// Makes the whole file `name` the sample of instrument n: sampleLength = sampleEnd =
// the file's size, loopStart 1; the header is not touched. When the memory cannot be
// had only sampleData (0) changes. False, after one line, when the file cannot be
// opened; an instrument number above 127 does nothing.
bool LoadSample(uint8_t n, const char* name);
