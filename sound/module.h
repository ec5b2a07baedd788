// module.h -- the music module: 32 tracks of note events and 128 instruments with
// their samples, read once at start-up from one file; and LoadSample, which makes a
// whole file of raw sample bytes into one instrument.
//
// The file has no header: 32 track blocks (a 16-bit big-endian length L, then L
// bytes of events), then 128 instrument blocks (a 65-byte header laid out as the
// Instrument record, then sampleLength sample bytes). Bytes after the last sample are
// not read. Samples are 8-bit unsigned, 128 being silence.
//
// What the file cannot give is left silent: a track whose memory cannot be had is
// empty; a sample whose memory cannot be had has sampleData 0, and its bytes are
// skipped so the next header is read from its own place; a file that ends early
// keeps what was read (the unread bytes of a sample are silence) and leaves every
// later track empty and every later instrument zero.
#pragma once

#include <cstdint>

inline constexpr int kTrackCount = 32;
inline constexpr int kInstrumentCount = 128;
inline constexpr int kInstrumentHeaderBytes = 43;

// Selector of the program's flat data segment, stored with each sample for the
// record's layout; in the flat address space nothing reads through it.
inline constexpr uint16_t kProgramDataSelector = 0x0178;

// One instrument, 65 bytes, the layout of its header in the file (little-endian).
struct __attribute__((packed)) InstrumentRecord {
  uint8_t header[kInstrumentHeaderBytes];  // 0: not interpreted
  uint32_t sampleData;                     // 43: linear address of the sample's memory; 0 = none
  uint16_t sampleSelector;                 // 47: kProgramDataSelector once the memory was had
  uint32_t sampleOffset;                   // 49: equal to sampleData once the memory was had
  uint32_t sampleLength;                   // 53: sample bytes following the header in the file
  uint32_t loopStart;                      // 57: where playback resumes at sampleEnd; 0 = no loop
  uint32_t sampleEnd;                      // 61: byte offset where playback ends or loops
};
static_assert(sizeof(InstrumentRecord) == 65);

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
