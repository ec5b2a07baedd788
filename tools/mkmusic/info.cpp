// info.cpp -- --info: the module walked as the sequencer walks it, and its instruments.
#include "tools/mkmusic/info.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace mkmusic {
namespace {

// Works out when a module's last event plays and reports what the module holds, with times shown
// as minutes and seconds (75 s is "1:15.0"). The length comes from replaying the tracks row by
// row; the report parses the bytes, then checks events and instruments against the table sizes and
// sample lengths. Faults gather in two lists printed at the end: reads outside the data, which
// decide the result, and stopped tracks, which are only told.
std::string Clock(uint64_t blocks) {
  const double s = blocks * double(kBlockSamples) / kOutputRate;
  char text[32];
  std::snprintf(text, sizeof text, "%d:%04.1f", static_cast<int>(s / 60), s - 60 * static_cast<int>(s / 60));
  return text;
}

// Key 60 is "C4" and key 69 is "A4"; keys 0..11 fall in octave -1. The key must not be negative,
// as it indexes the names.
std::string KeyName(int key) {
  static const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  return names[key % 12] + std::to_string(key / 12 - 1);
}

}  // namespace

uint64_t PieceBlocks(const Module& module) {
  std::array<size_t, kTracks> next{};
  uint64_t block = 0, last = 0;
  uint32_t speed = kStartSpeed;
  for (uint32_t row = 0; row <= 0xFFFF; ++row) {
    // Time moves on before the row's events are looked at, so a new speed counts from the next
    // row. From speed 5, row 0 plays in block 5; if it sets speed 3, row 1 plays in block 8. Speed
    // 0 counts as one block.
    block += std::max<uint32_t>(speed, 1);
    bool left = false;
    for (int t = 0; t < kTracks; ++t) {
      const std::vector<Event>& track = module.tracks[t];
      // One event a track is taken per row. With two events on row 4, the second is still waiting
      // at row 5, its row has passed, and the track stays there without keeping the loop alive.
      if (next[t] >= track.size() || track[next[t]].row < row) continue;  // finished, or stuck on a passed row
      // Set for events still to come as well, so empty rows between events do not end the walk.
      left = true;
      const Event& e = track[next[t]];
      if (e.row != row) continue;
      // Tracks are taken in order, so if two set the speed in one row, the higher track wins.
      if (e.effect == kSetSpeed) speed = e.param1;
      ++next[t];
      last = block;
    }
    if (!left) break;
  }
  return last;
}

bool DescribeModule(const std::string& name, const std::vector<uint8_t>& bytes, std::ostream& out) {
  Module module;
  size_t consumed = 0;
  std::string error;
  // `outside` makes the result false; `stuck` does not.
  std::vector<std::string> outside, stuck;
  std::array<size_t, kTracks> cutShort{};
  if (!ParseModule(bytes, module, consumed, error, &cutShort)) {
    out << name << ": " << error << "\n"
        << "grotto would read outside the module's data: it plays what the file holds and takes the rest as empty\n";
    return false;
  }
  int tracks = 0, instruments = 0;
  for (const auto& t : module.tracks) tracks += !t.empty();
  for (const Instrument& in : module.instruments) instruments += !in.sample.empty();
  const uint64_t blocks = PieceBlocks(module);
  out << name << ": " << consumed << " bytes, " << tracks << " tracks with events, " << instruments << " instruments with samples\n";
  if (consumed < bytes.size()) out << "  " << bytes.size() - consumed << " bytes after the last sample, which grotto does not read\n";
  out << "duration: the last event plays " << Clock(blocks) << " in (block " << blocks << "); looping notes sound on after it\n";

  // Walks the raw bytes again for the stored track lengths, which the parsed events do not carry.
  // Each track is a two-byte length, high byte first (01 2C is 300), and then its data; a
  // successful parse is what lets this read without checks.
  size_t at = 0;
  std::array<std::set<int>, kInstruments> notesOn;  // notes each instrument is started at
  for (int t = 0; t < kTracks; ++t) {
    const size_t length = size_t{bytes[at]} << 8 | bytes[at + 1];
    const std::vector<Event>& events = module.tracks[t];
    at += 2 + length;
    // A track with bytes but no complete event is still listed.
    if (events.empty() && length == 0) continue;
    std::set<int> used;
    int note = 0;
    long lastRow = -1;
    for (const Event& e : events) {
      const std::string where = "track " + std::to_string(t) + ", row " + std::to_string(e.row) + ": ";
      // Starting from -1 lets row 0 pass. An equal row counts as passed too, and since the highest
      // row is kept, rows 8, 3, 5 report both 3 and 5.
      if (long{e.row} <= lastRow)
        stuck.push_back(where + "comes after row " + std::to_string(lastRow) + ": the sequencer stops the track here for good");
      lastRow = std::max(lastRow, long{e.row});
      // Note 0 starts nothing, so its instrument and volume are not checked.
      if (e.note) {
        used.insert(e.instrument);
        if (e.note >= kNotes) outside.push_back(where + "note " + std::to_string(e.note) + " is past the 80-entry note table");
        if (e.volume > kMaxVolume) outside.push_back(where + "volume " + std::to_string(e.volume) + " is past the 64 volume rows");
        // The range test must come before the sample test, which indexes the instruments.
        if (e.instrument >= kInstruments)
          outside.push_back(where + "instrument " + std::to_string(e.instrument) + " is past the 128 instruments");
        else if (module.instruments[e.instrument].sample.empty())
          outside.push_back(where + "instrument " + std::to_string(e.instrument) + " has no sample bytes");
        else
          notesOn[e.instrument].insert(e.note);
        note = e.note;
      }
      if (e.effect > kSetSpeed) outside.push_back(where + "effect " + std::to_string(e.effect) + " is past the 16 effect routines");
      if (e.effect == kVolumeSlide && e.param1 > kMaxVolume)
        outside.push_back(where + "a volume slide to " + std::to_string(e.param1) + ", past the 64 volume rows");
      // The first parameter is a signed step: from note 41, FE (-2) leads to 39. Slides add up
      // from the last note started, and one that leaves the table does not move it.
      if (e.effect == kPitchSlide && e.param2) {
        int target = note + static_cast<int8_t>(e.param1);
        if (target < 0 || target >= kNotes)
          outside.push_back(where + "a pitch slide to note " + std::to_string(target) + ", outside the note table");
        else
          note = target;
      }
    }
    if (cutShort[t])
      outside.push_back("track " + std::to_string(t) + ": its last " + std::to_string(cutShort[t]) + " bytes are an event cut short");
    out << "track " << t << ": " << length << " bytes, " << events.size() << " events";
    if (!events.empty()) out << ", rows " << events.front().row << ".." << events.back().row;
    out << ", instruments";
    if (used.empty()) out << " none";
    for (int i : used) out << " " << i;
    out << "\n";
  }
  for (int i = 0; i < kInstruments; ++i) {
    const Instrument& in = module.instruments[i];
    // Slots with no sample and no positions are unused.
    if (in.sample.empty() && in.loopStart == 0 && in.sampleEnd == 0) continue;
    const std::string where = "instrument " + std::to_string(i) + ": ";
    out << where << '"' << in.name << "\" " << in.sample.size() << " bytes, ";
    // A loop start of 0 marks a one-shot.
    if (in.loopStart) out << "loops " << in.loopStart << ".." << in.sampleEnd << " (" << in.sampleEnd - in.loopStart << " bytes)";
    else out << "one-shot, ends at " << in.sampleEnd;
    if (in.homeNote) out << ", sounds " << KeyName(in.baseKey) << " at note " << int{in.homeNote};
    else out << ", base pitch not recorded";
    out << "\n";
    const size_t length = in.sample.size();
    if (in.sampleEnd > length)
      outside.push_back(where + "ends at byte " + std::to_string(in.sampleEnd) + ", past its " + std::to_string(length) + " bytes");
    // The last case needs only the lowest note started, the first in the set; an instrument that
    // no event starts is not reported for it.
    if (in.loopStart && in.loopStart >= in.sampleEnd)
      outside.push_back(where + "its loop resumes at byte " + std::to_string(in.loopStart) + ", at or past its end " +
                        std::to_string(in.sampleEnd));
    else if (in.sampleEnd == length && !notesOn[i].empty() && *notesOn[i].begin() <= 40)
      outside.push_back(where + "ends at its last byte, and note " + std::to_string(*notesOn[i].begin()) +
                        " (below one byte a sample) can read the byte at its end, one past its data");
  }
  for (const std::string& line : stuck) out << line << "\n";
  if (outside.empty()) {
    out << "grotto reads nothing outside the module's data\n";
    return true;
  }
  out << "grotto would read outside the module's data:\n";
  for (const std::string& line : outside) out << "  " << line << "\n";
  return false;
}

}  // namespace mkmusic
