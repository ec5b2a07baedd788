// module.h -- the music module "gtheme01.dm": tracks of note events, instruments with
// 8-bit samples, the note pitch table, and writing and reading the file's bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sound/driver.h"
#include "sound/mixing.h"
#include "sound/module_format.h"
#include "sound/sequencer.h"
#include "sound/voice.h"

namespace mkmusic {

constexpr const char* kModuleFile = "gtheme01.dm";

// The format's sizes, as grotto's loader, sequencer and mixer define them (kBlockSamples,
// samples mixed per block, and kStartSpeed, blocks per row before a module sets its
// own, are the sound code's names themselves).
constexpr int kTracks = kTrackCount;
constexpr int kInstruments = kInstrumentCount;
constexpr int kHeaderSize = sizeof(InstrumentRecord);  // instrument header bytes in the file
constexpr int kNameSize = kInstrumentHeaderBytes;      // the free-form part at the start of a header
constexpr int kPitchTagAt = 40;   // 'K', home note, MIDI key + 1, when the pitch is recorded
constexpr int kNotes = kNoteCount;  // note numbers 0..79 index the pitch table; 0 in an event means "no note"
constexpr int kMaxVolume = kVolumeLevels - 1;  // volume levels 0..63
constexpr int kOutputRate = kRequestedRate;    // Hz: the card's rate, at which the player renders

// Header field offsets (little-endian 32-bit values).
constexpr int kSampleLengthAt = offsetof(InstrumentRecord, sampleLength);
constexpr int kLoopStartAt = offsetof(InstrumentRecord, loopStart);
constexpr int kSampleEndAt = offsetof(InstrumentRecord, sampleEnd);

// The 16.16 read step per output sample for `note`, as the player computes it at the
// card's rate.
uint32_t NoteStep(int note);
// Sample bytes read per second at `note`.
double NoteByteRate(int note);

// Effect numbers of an event.
enum : uint8_t {
  kNoEffect = 0,
  kVibrato = kEffectVibrato,          // depth (1/65536 step units per sine unit), speed (phase per block / 64)
  kFineVibrato = kEffectFineVibrato,  // as vibrato, product shifted right by 4
  kPitchSlide = kEffectPitchSlide,    // signed semitones, blocks
  kVolumeSlide = kEffectVolumeSlide,  // target level, blocks
  kSetSpeed = kEffectSetSpeed,        // blocks per row
};

struct Event {
  uint16_t row = 0;
  uint8_t note = 0;  // 0: no new note
  uint8_t volume = 0;
  uint8_t instrument = 0;
  uint8_t effect = 0;
  uint8_t param1 = 0, param2 = 0;  // written only when effect is not 0

  size_t size() const { return effect ? kLongEventBytes : kShortEventBytes; }
  bool operator==(const Event&) const = default;
};

struct Instrument {
  std::string name;             // kept in the header's free-form bytes, at most 42 characters
  // The pitch the sample sounds at its home note, when known (WAV and MOD instruments):
  // kept after the name as 'K', the home note and the MIDI key + 1; the name is then at
  // most 39 characters. 0: not recorded.
  uint8_t homeNote = 0, baseKey = 0;
  std::vector<uint8_t> sample;  // unsigned, 128 is silence; its size is the sample length
  uint32_t loopStart = 0;       // 0: no loop, the voice stops at sampleEnd
  uint32_t sampleEnd = 0;

  bool operator==(const Instrument&) const = default;
};

struct Module {
  std::array<std::vector<Event>, kTracks> tracks;
  std::array<Instrument, kInstruments> instruments;

  bool operator==(const Module&) const = default;
};

std::vector<uint8_t> EncodeTrack(const std::vector<Event>& events);
// False with a message when the bytes do not split into whole events.
bool DecodeTrack(const uint8_t* data, size_t length, std::vector<Event>& events, std::string& error);

// The file's bytes. Tracks longer than 65535 bytes cannot be written: check with FitsFile.
std::vector<uint8_t> ModuleBytes(const Module& module);
bool FitsFile(const Module& module, std::string& error);

// Reads a module from file bytes. `consumed` is the number of bytes the format covers
// (bytes after the last sample are not part of it). False with a message when the bytes
// end early or a track does not split into events -- unless `cutShort` is given: then a
// track's last event cut short by its end is left out (as the sequencer leaves it) and
// the number of its bytes stored there.
bool ParseModule(const std::vector<uint8_t>& bytes, Module& module, size_t& consumed, std::string& error,
                 std::array<size_t, kTracks>* cutShort = nullptr);

}  // namespace mkmusic
