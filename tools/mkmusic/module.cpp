// module.cpp -- encodes and decodes the module file: big-endian track blocks, then
// instrument headers with their samples.
#include "tools/mkmusic/module.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>

namespace mkmusic {

// Converts a Module to the bytes of its file and back, and turns notes into read speeds.
// ModuleBytes writes the tracks first, each behind a two-byte length, then the instruments, each a
// fixed-size header followed by its sample; ParseModule walks the same order with one running
// offset. EncodeTrack and DecodeTrack share the event layout, so a change to one needs the same
// change in the other. ModuleBytes does not check sizes itself, so FitsFile has to pass first.
uint32_t NoteStep(int note) { return static_cast<uint32_t>(NoteStepAt(static_cast<uint8_t>(note), kOutputRate)); }

// The step is 16.16 fixed point: 65536 reads one sample byte per output sample, and 32768 gives
// half of kOutputRate.
double NoteByteRate(int note) { return NoteStep(note) / 65536.0 * kOutputRate; }

namespace {

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Each byte is widened before its shift, so a top byte of 128 or more does not shift into the sign
// of an int.
uint32_t GetLe32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

std::vector<uint8_t> EncodeTrack(const std::vector<Event>& events) {
  std::vector<uint8_t> out;
  for (const Event& e : events) {
    out.insert(out.end(), {static_cast<uint8_t>(e.row >> 8), static_cast<uint8_t>(e.row & 0xFF), e.note, e.volume,
                           e.instrument, e.effect});
    // Parameters left in an event without an effect are lost here and decode as 0, so such an
    // event does not compare equal after a round trip.
    if (e.effect) out.insert(out.end(), {e.param1, e.param2});
  }
  return out;
}

bool DecodeTrack(const uint8_t* data, size_t length, std::vector<Event>& events, std::string& error) {
  events.clear();
  size_t at = 0;
  while (at < length) {
    if (length - at < kShortEventBytes) {
      error = "event cut short at byte " + std::to_string(at);
      return false;
    }
    Event e;
    e.row = static_cast<uint16_t>(data[at] << 8 | data[at + 1]);
    e.note = data[at + 2];
    e.volume = data[at + 3];
    e.instrument = data[at + 4];
    e.effect = data[at + 5];
    if (e.effect) {
      if (length - at < kLongEventBytes) {
        error = "effect parameters cut short at byte " + std::to_string(at);
        return false;
      }
      e.param1 = data[at + 6];
      e.param2 = data[at + 7];
    }
    at += e.size();
    events.push_back(e);
  }
  return true;
}

bool FitsFile(const Module& module, std::string& error) {
  for (int t = 0; t < kTracks; ++t) {
    size_t bytes = 0;
    for (const Event& e : module.tracks[t]) bytes += e.size();
    // The length field has 16 bits: 65536 bytes would be stored as length 0, and a reader would
    // take the first event for the next track's length.
    if (bytes > 0xFFFF) {
      error = "track " + std::to_string(t) + " holds " + std::to_string(bytes) + " bytes, more than 65535";
      return false;
    }
  }
  for (int i = 0; i < kInstruments; ++i) {
    const Instrument& in = module.instruments[i];
    // With a pitch tag at byte 40 the name may fill bytes 0 to 38, which leaves byte 39 as its
    // terminating zero.
    const size_t longest = in.homeNote ? kPitchTagAt - 1 : kNameSize - 1;
    if (in.name.size() > longest) {
      error = "instrument " + std::to_string(i) + " has a name longer than " + std::to_string(longest) + " characters";
      return false;
    }
  }
  return true;
}

std::vector<uint8_t> ModuleBytes(const Module& module) {
  std::vector<uint8_t> out;
  for (const auto& track : module.tracks) {
    std::vector<uint8_t> data = EncodeTrack(track);
    out.push_back(static_cast<uint8_t>(data.size() >> 8));
    out.push_back(static_cast<uint8_t>(data.size() & 0xFF));
    out.insert(out.end(), data.begin(), data.end());
  }
  for (const Instrument& in : module.instruments) {
    uint8_t header[kHeaderSize] = {};
    std::copy_n(in.name.begin(), std::min<size_t>(in.name.size(), kNameSize - 1), header);
    if (in.homeNote) {
      header[kPitchTagAt] = 'K';
      header[kPitchTagAt + 1] = in.homeNote;
      // Stored plus one so that key 0 differs from an absent tag: key 60 is written as 61.
      header[kPitchTagAt + 2] = static_cast<uint8_t>(in.baseKey + 1);
    }
    PutLe32(header + kSampleLengthAt, static_cast<uint32_t>(in.sample.size()));
    PutLe32(header + kLoopStartAt, in.loopStart);
    PutLe32(header + kSampleEndAt, in.sampleEnd);
    out.insert(out.end(), header, header + kHeaderSize);
    out.insert(out.end(), in.sample.begin(), in.sample.end());
  }
  return out;
}

bool ParseModule(const std::vector<uint8_t>& bytes, Module& module, size_t& consumed, std::string& error,
                 std::array<size_t, kTracks>* cutShort) {
  module = Module{};
  if (cutShort) cutShort->fill(0);
  size_t at = 0;
  for (int t = 0; t < kTracks; ++t) {
    // The offset moves only past bytes already checked to exist, so this unsigned subtraction
    // cannot wrap.
    if (bytes.size() - at < 2) {
      error = "file ends in the length of track " + std::to_string(t);
      return false;
    }
    size_t length = size_t{bytes[at]} << 8 | bytes[at + 1];
    at += 2;
    if (bytes.size() - at < length) {
      error = "file ends in the events of track " + std::to_string(t);
      return false;
    }
    size_t whole = length;
    if (cutShort) {  // the longest run of whole events
      whole = 0;
      // With 20 bytes holding events of 8 and 6, the last 6 bytes are dropped if their effect byte
      // asks for 8: whole ends at 14 and 6 is reported.
      while (length - whole >= kShortEventBytes) {
        const size_t size = bytes[at + whole + 5] ? kLongEventBytes : kShortEventBytes;  // the effect byte says
        if (length - whole < size) break;
        whole += size;
      }
      (*cutShort)[t] = length - whole;
    }
    if (!DecodeTrack(bytes.data() + at, whole, module.tracks[t], error)) {
      error = "track " + std::to_string(t) + ": " + error;
      return false;
    }
    // Advances by the stored length, not by whole, so dropped bytes are skipped and the next
    // track's length is found.
    at += length;
  }
  for (int i = 0; i < kInstruments; ++i) {
    if (bytes.size() - at < kHeaderSize) {
      error = "file ends in the header of instrument " + std::to_string(i);
      return false;
    }
    const uint8_t* h = bytes.data() + at;
    Instrument& in = module.instruments[i];
    in.name.assign(reinterpret_cast<const char*>(h), std::find(h, h + kNameSize, 0) - h);
    // A name reaching byte 40 may have a K of its own there, so the tag counts only after a
    // shorter name.
    if (in.name.size() < kPitchTagAt && h[kPitchTagAt] == 'K' && h[kPitchTagAt + 1] && h[kPitchTagAt + 2]) {
      in.homeNote = h[kPitchTagAt + 1];
      in.baseKey = static_cast<uint8_t>(h[kPitchTagAt + 2] - 1);
    }
    uint32_t length = GetLe32(h + kSampleLengthAt);
    in.loopStart = GetLe32(h + kLoopStartAt);
    in.sampleEnd = GetLe32(h + kSampleEndAt);
    at += kHeaderSize;
    if (bytes.size() - at < length) {
      error = "file ends in the sample of instrument " + std::to_string(i);
      return false;
    }
    in.sample.assign(bytes.begin() + static_cast<ptrdiff_t>(at), bytes.begin() + static_cast<ptrdiff_t>(at + length));
    at += length;
  }
  consumed = at;
  return true;
}

}  // namespace mkmusic
