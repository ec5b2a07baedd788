// module.cpp -- LoadModule and LoadSample: the music file into tracks, instruments
// and sample memory.
#include "sound/module.h"

#include <algorithm>
#include <cstring>

#include "core/files.h"
#include "platform/platform.h"
#include "sound/mixing.h"
#include "sound/sequencer.h"

uint32_t trackLength[kTrackCount];
uint8_t* trackData[kTrackCount];
uint32_t trackPosition[kTrackCount];
InstrumentRecord Instrument[kInstrumentCount];

namespace {

// Reads `count` bytes past; false when the file ended first.
bool Skip(platform::File* file, uint32_t count) {
  uint8_t scrap[512];
  while (count > 0) {
    const size_t want = std::min<size_t>(count, sizeof scrap);
    if (platform::FileRead(scrap, 1, want, file) != want) return false;
    count -= static_cast<uint32_t>(want);
  }
  return true;
}

// Reads `count` sample bytes into `memory`; a file that ends first leaves the rest
// silent. False when it did.
bool ReadSample(platform::File* file, uint8_t* memory, uint32_t count) {
  const size_t got = platform::FileRead(memory, 1, count, file);
  if (got == count) return true;
  std::memset(memory + got, kSilenceByte, count - got);
  return false;
}

// Track t empty and rewound.
void ClearTrack(int t) {
  trackData[t] = nullptr;
  trackLength[t] = 0;
  trackPosition[t] = 0;
}

// Track t from the file; false when the file ended in it (what was read is kept).
bool ReadTrack(platform::File* file, int t) {
  ClearTrack(t);
  const int high = platform::FileReadByte(file);
  const int low = high < 0 ? -1 : platform::FileReadByte(file);
  if (low < 0) return false;
  const uint32_t length = static_cast<uint32_t>(high) << 8 | static_cast<uint32_t>(low);
  if (length == 0) return true;
  auto* data = static_cast<uint8_t*>(platform::Allocate(length));
  if (!data) return Skip(file, length);  // no memory: an empty track, the file kept in step
  const size_t got = platform::FileRead(data, 1, length, file);
  trackData[t] = data;
  trackLength[t] = static_cast<uint32_t>(got);
  return got == length;
}

// Instrument i from the file; false when the file ended in it.
bool ReadInstrument(platform::File* file, int i) {
  InstrumentRecord& in = Instrument[i];
  if (platform::FileRead(&in, 1, sizeof in, file) != sizeof in) {
    in = InstrumentRecord{};  // a header cut short means nothing
    return false;
  }
  auto* memory = static_cast<uint8_t*>(platform::Allocate(in.sampleLength));
  in.sampleData = memory ? platform::LinearOf(memory) : 0;
  if (!memory) return Skip(file, in.sampleLength);  // silent; the next header stays in its place
  in.sampleSelector = kProgramDataSelector;
  in.sampleOffset = in.sampleData;
  return ReadSample(file, memory, in.sampleLength);
}

}  // namespace

bool LoadModule(const char* name) {
  platform::File* file = OpenDataFile("MUSIC", name);
  if (!file) {
    StopMusic();
    return false;
  }
  bool more = true;
  for (int t = 0; t < kTrackCount; ++t) {
    if (more) {
      more = ReadTrack(file, t);
    } else {
      ClearTrack(t);
    }
  }
  for (int i = 0; i < kInstrumentCount; ++i) {
    if (more) {
      more = ReadInstrument(file, i);
    } else {
      Instrument[i] = InstrumentRecord{};
    }
  }
  platform::FileClose(file);
  StopMusic();
  return true;
}

bool LoadSample(uint8_t n, const char* name) {
  if (n >= kInstrumentCount) return true;
  platform::File* file = OpenDataFile("MUSIC", name);
  if (!file) return false;
  platform::FileSeek(file, 0, platform::Seek::FromEnd);
  const long size = platform::FileTell(file);
  platform::FileSeek(file, 0, platform::Seek::FromStart);
  const uint32_t bytes = size > 0 ? static_cast<uint32_t>(size) : 0;

  InstrumentRecord& in = Instrument[n];
  auto* memory = static_cast<uint8_t*>(platform::Allocate(bytes));
  in.sampleData = memory ? platform::LinearOf(memory) : 0;
  if (memory) {
    in.sampleLength = bytes;
    in.sampleEnd = bytes;
    in.loopStart = 1;
    in.sampleSelector = kProgramDataSelector;
    in.sampleOffset = in.sampleData;
    ReadSample(file, memory, bytes);
  }
  platform::FileClose(file);
  return true;
}
