// module_format.h -- the music module file's layout: 32 track blocks (a 16-bit
// big-endian length L, then L bytes of events), then 128 instrument blocks (a 65-byte
// header laid out as the InstrumentRecord, then sampleLength sample bytes), without a
// file header. Samples are 8-bit unsigned, 128 being silence. The event format is the
// sequencer's (sound/sequencer.h).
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
