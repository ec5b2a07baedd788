// modimport.cpp -- ImportModule: the walked song cut into notes, the samples tuned into
// instruments, and each channel's notes, volume and pitch written as the events of its
// track.
#include "tools/mkmusic/modimport.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "tools/mkmusic/resample.h"
#include "tools/mkmusic/tracker.h"

namespace mkmusic {
namespace {

constexpr double kBlockSeconds = double(kBlockSamples) / kOutputRate;
constexpr uint32_t kFirstRowBlock = kStartSpeed;  // the sound interrupt's run that plays row 0
constexpr uint32_t kMaxRows = 0xFFFF;
constexpr size_t kMaxTrackBytes = 0xFFFF;
constexpr uint8_t kNoModulation = 2;        // an effect number without a routine: ends a vibrato
constexpr double kLevelTolerance = 1.5;     // levels a volume line may stray from the song's volume
constexpr double kJumpSemitones = 0.75;     // semitones in one tick that make a jump, not a glide
constexpr double kArrived = 0.1;            // semitones from a note that count as on it
constexpr double kOffPitch = 0.25;          // semitones a held pitch may lie off its note unreported
constexpr double kNoVibrato = 0.03;         // semitones of vibrato too small to play
constexpr uint32_t kMinimumLoopBytes = 4096;  // a loop this long keeps its length exact to a third of a cent
constexpr size_t kSampleMemory = 24u << 20;   // bytes all instruments' samples may take in grotto's memory
constexpr int kMixerRange = 511;              // largest |sum of a block's mixed voices| that does not wrap

// --- Pitch ---------------------------------------------------------------------------

// The note-table position of a byte rate: n at NoteByteRate(n), fractions between by
// the logarithm, and semitones beyond the table's ends.
double TableNote(double byteRate) {
  if (byteRate <= NoteByteRate(0)) return 12 * std::log2(byteRate / NoteByteRate(0));
  if (byteRate >= NoteByteRate(kNotes - 1)) return kNotes - 1 + 12 * std::log2(byteRate / NoteByteRate(kNotes - 1));
  int n = 0;
  while (NoteByteRate(n + 1) <= byteRate) ++n;
  return n + std::log(byteRate / NoteByteRate(n)) / std::log(NoteByteRate(n + 1) / NoteByteRate(n));
}

// The distance of a table position from its nearest note, in -0.5..0.5.
double Residual(double note) { return note - std::round(note); }

// --- The song as notes -----------------------------------------------------------------

// One note of one channel: the ticks from a (re)start of its sample to the next one, or
// to the end of its sound.
struct Note {
  int channel = 0;
  size_t first = 0, end = 0;  // ticks [first, end)
  int sample = 0;
  uint32_t offset = 0;        // frames into the sample where it starts
  int instrument = -1;        // the instrument it plays, once made; -1: none could be had
  double ratio = 1;           // bytes per frame of that instrument
};

std::vector<Note> NotesOf(const TrackerSong& song, int channels) {
  std::vector<Note> notes;
  for (int c = 0; c < channels; ++c) {
    Note* open = nullptr;
    for (size_t t = 0; t < song.ticks.size(); ++t) {
      const ChannelTick& k = song.ticks[t][c];
      if (k.sample < 0) {
        if (open) open->end = t, open = nullptr;
        continue;
      }
      if (k.started || !open) {
        if (open) open->end = t;
        notes.push_back(Note{c, t, t + 1, k.sample, k.position});
        open = &notes.back();
      }
      open->end = t + 1;
    }
  }
  return notes;
}

// --- Instruments -----------------------------------------------------------------------

// Where a note's held pitch falls between the table's notes, played at `ratio`: the
// residual (-0.5..0.5) of its ticks whose pitch holds still outside vibrato, weighted by their number,
// around the residual of its first tick; that one alone when nothing holds.
std::pair<double, double> HeldResidual(const TrackerSong& song, const Note& n, double ratio) {
  const double first = Residual(TableNote(ratio * song.ticks[n.first][n.channel].rate));
  double sum = 0, weight = 0;
  for (size_t t = n.first + 1; t < n.end; ++t) {
    const double a = song.ticks[t - 1][n.channel].rate, b = song.ticks[t][n.channel].rate;
    if (std::fabs(12 * std::log2(b / a)) > 0.005 || song.ticks[t][n.channel].vibratoSpeed) continue;
    double r = Residual(TableNote(ratio * b));
    if (r - first > 0.5) r -= 1;
    if (first - r > 0.5) r += 1;
    sum += r, weight += 1;
  }
  return weight > 0 ? std::make_pair(sum / weight, weight) : std::make_pair(first, 1.0);
}

// A group of a sample's notes that one resampling ratio tunes to the table.
struct Tuning {
  int sample = 0;
  double ratio = 1;
  std::vector<size_t> notes;  // indices into the song's notes
};

// Groups the notes of one sample by where their held pitch falls between the table's
// notes, no group wider than `width` semitones, and gives each group the ratio that puts
// its pitches on notes and its whole range inside the table.
std::vector<Tuning> TuningsOf(const TrackerSong& song, const std::vector<Note>& notes, const std::vector<size_t>& mine,
                              int sample, double width) {
  struct Point {
    double residual;
    size_t note;
  };
  std::vector<Point> points;
  for (size_t i : mine) points.push_back({Residual(HeldResidual(song, notes[i], 1).first), i});
  std::sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.residual < b.residual; });
  // Start after the widest gap on the circle of residuals, so no group straddles it.
  size_t start = 0;
  double widest = points.front().residual + 1 - points.back().residual;
  for (size_t i = 1; i < points.size(); ++i)
    if (points[i].residual - points[i - 1].residual > widest) widest = points[i].residual - points[i - 1].residual, start = i;
  std::vector<Tuning> out;
  double first = 0;
  for (size_t k = 0; k < points.size(); ++k) {
    const size_t i = (start + k) % points.size();
    double r = points[i].residual;
    if (k > 0 && i < start) r += 1;  // past the circle's turn
    if (k == 0 || r - first > width) {
      out.push_back(Tuning{sample, 1, {}});
      first = r;
    }
    out.back().notes.push_back(points[i].note);
  }
  for (Tuning& g : out) {
    // The ratio that centres the group's residuals on the notes, refined on the table's
    // own spacing; then whole octaves until the group's highest and lowest pitches fit.
    for (int pass = 0; pass < 3; ++pass) {
      double sum = 0, weight = 0, anchor = 0;
      for (size_t k = 0; k < g.notes.size(); ++k) {
        auto [r, w] = HeldResidual(song, notes[g.notes[k]], g.ratio);
        if (k == 0) anchor = r;
        if (r - anchor > 0.5) r -= 1;
        if (anchor - r > 0.5) r += 1;
        sum += w * r, weight += w;
      }
      g.ratio *= std::exp2(-sum / weight / 12);
    }
    double low = 1e9, high = -1e9;
    for (size_t i : g.notes) {
      const Note& n = notes[i];
      for (size_t t = n.first; t < n.end; ++t) {
        const double x = TableNote(g.ratio * song.ticks[t][n.channel].rate);
        low = std::min(low, x), high = std::max(high, x);
      }
    }
    int octaves = 0;
    if (low < 1) octaves = static_cast<int>(std::ceil((1 - low) / 12));
    else if (high > kNotes - 1) octaves = -static_cast<int>(std::ceil((high - (kNotes - 1)) / 12));
    g.ratio *= std::exp2(octaves);
  }
  return out;
}

struct Made {
  std::vector<Instrument> instruments;  // in instrument order
  std::vector<int> peaks;               // largest |byte - 128| of each
};

// Every note's instrument: tunings within a cent where 128 instruments allow it, wider
// where they do not, a copy for each sample offset while instruments and memory last.
Made MakeInstruments(const TrackerSong& song, std::vector<Note>& notes, std::map<std::string, int>& lost) {
  std::map<int, std::vector<size_t>> bySample;
  for (size_t i = 0; i < notes.size(); ++i) bySample[notes[i].sample].push_back(i);
  std::vector<Tuning> tunings;
  for (double width = 0.02; width <= 1.0; width *= 2) {
    tunings.clear();
    for (const auto& [sample, mine] : bySample) {
      std::vector<Tuning> t = TuningsOf(song, notes, mine, sample, width);
      tunings.insert(tunings.end(), t.begin(), t.end());
    }
    if (tunings.size() <= kInstruments) break;
  }
  if (tunings.size() > kInstruments) {  // more samples than instruments: the least played go
    std::sort(tunings.begin(), tunings.end(), [](const Tuning& a, const Tuning& b) { return a.notes.size() > b.notes.size(); });
    for (size_t i = kInstruments; i < tunings.size(); ++i) lost["notes of samples past the 128 instruments"] += int(tunings[i].notes.size());
    tunings.resize(kInstruments);
    std::sort(tunings.begin(), tunings.end(), [](const Tuning& a, const Tuning& b) { return a.sample < b.sample; });
  }

  Made made;
  size_t memory = 0;
  auto add = [&](const SampleBytes& bytes, const std::string& name) {
    Instrument in;
    in.name = name.substr(0, kPitchTagAt - 1);
    in.sample = bytes.bytes;
    in.loopStart = bytes.loopStart;
    in.sampleEnd = bytes.sampleEnd;
    int peak = 0;
    for (uint8_t b : in.sample) peak = std::max(peak, std::abs(int{b} - 128));
    memory += in.sample.size();
    made.instruments.push_back(std::move(in));
    made.peaks.push_back(peak);
    return static_cast<int>(made.instruments.size() - 1);
  };
  for (const Tuning& g : tunings) {
    SampleBytes bytes = ResampleSample(song.samples[g.sample], g.ratio, kMinimumLoopBytes);
    if (memory + bytes.bytes.size() > kSampleMemory) {
      lost["notes of samples past grotto's " + std::to_string(kSampleMemory >> 20) + " MiB of sample memory"] += int(g.notes.size());
      continue;
    }
    const int index = add(bytes, song.samples[g.sample].name);
    for (size_t i : g.notes) notes[i].instrument = index, notes[i].ratio = bytes.ratio;
  }
  // Offsets: the most played first, each a copy of the instrument from its byte on.
  std::map<std::pair<int, uint32_t>, std::vector<size_t>> offsets;  // (instrument, byte) -> notes
  for (size_t i = 0; i < notes.size(); ++i) {
    const Note& n = notes[i];
    if (n.instrument < 0 || n.offset == 0) continue;
    offsets[{n.instrument, static_cast<uint32_t>(std::llround(n.offset * n.ratio))}].push_back(i);
  }
  std::vector<std::pair<std::pair<int, uint32_t>, std::vector<size_t>>> byUse(offsets.begin(), offsets.end());
  std::stable_sort(byUse.begin(), byUse.end(), [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });
  for (const auto& [key, users] : byUse) {
    const auto [base, at] = key;
    const Instrument& from = made.instruments[base];
    const uint32_t end = from.sampleEnd;
    if (at >= end && from.loopStart == 0) {  // past a one-shot's end: nothing to play
      for (size_t i : users) notes[i].instrument = -1;
      continue;
    }
    SampleBytes copy;
    if (from.loopStart == 0 || at < from.loopStart) {
      copy.bytes.assign(from.sample.begin() + at, from.sample.end());
      copy.loopStart = from.loopStart ? from.loopStart - at : 0;
      copy.sampleEnd = end - at;
    } else {  // inside the loop: the rest of the loop once, then the whole loop
      const uint32_t loop = end - from.loopStart, into = (at - from.loopStart) % loop;
      copy.bytes.assign(from.sample.begin() + from.loopStart + into, from.sample.begin() + end);
      copy.bytes.insert(copy.bytes.end(), from.sample.begin() + from.loopStart, from.sample.end());
      copy.loopStart = loop - into;
      copy.sampleEnd = copy.loopStart + loop;
    }
    if (made.instruments.size() >= kInstruments || memory + copy.bytes.size() > kSampleMemory) {
      lost["notes started at a sample offset (they start at the sample's beginning)"] += int(users.size());
      continue;
    }
    const int index = add(copy, made.instruments[base].name);
    for (size_t i : users) notes[i].instrument = index;
  }
  return made;
}

// --- What grotto's voice will do -------------------------------------------------------

// The voice's note, step and volume as the sequencer and the per-block slides will
// leave them (voice.cpp's arithmetic): the note field that a pitch slide counts its
// semitones from is the one before a slide that has not ended yet.
class VoicePrediction {
 public:
  bool active(uint32_t block) {
    Catch(block);
    return active_;
  }
  int note(uint32_t block) {
    Catch(block);
    return note_;
  }
  int64_t volume(uint32_t block) {
    Catch(block);
    return volumeSliding_ ? volumeFrom_ + int64_t(block - volumeSet_) * volumeDelta_ : volume_;
  }
  void Start(uint32_t block, int note, int level) {
    active_ = true, note_ = note, step_ = NoteStep(note), volume_ = level * 256;
    pitchSliding_ = volumeSliding_ = false;
    (void)block;
  }
  void PitchSlide(uint32_t block, int semitones, int blocks) {
    Catch(block);
    const int64_t now = step(block);
    pitchTargetNote_ = std::clamp(note_ + semitones, 0, kNotes - 1);
    pitchTarget_ = NoteStep(pitchTargetNote_);
    pitchDelta_ = (pitchTarget_ - now) / blocks;
    pitchFrom_ = now, pitchSet_ = block, pitchSliding_ = true;
    pitchEnds_ = BlocksToEnd(now, pitchTarget_, pitchDelta_);
  }
  void VolumeSlide(uint32_t block, int level, int blocks) {
    const int64_t now = volume(block);
    volumeTarget_ = level * 256;
    volumeDelta_ = static_cast<int16_t>((volumeTarget_ - now) / blocks);
    volumeFrom_ = now, volumeSet_ = block, volumeSliding_ = true;
    volumeEnds_ = BlocksToEnd(now, volumeTarget_, volumeDelta_);
  }

 private:
  // SlideVoices runs after each block's mixing: a slide set in block k has moved
  // (b - k) times when block b's row is read. It ends on the first move that reaches
  // its target; a slide that cannot move ends never (kNever).
  static constexpr int64_t kNever = INT64_MAX;
  static int64_t BlocksToEnd(int64_t from, int64_t target, int64_t delta) {
    if (delta > 0) return (target - from + delta - 1) / delta;
    if (delta == 0) return from <= target ? 1 : kNever;
    return (from - target + (-delta) - 1) / (-delta);
  }
  int64_t step(uint32_t block) const {
    return pitchSliding_ ? pitchFrom_ + int64_t(block - pitchSet_) * pitchDelta_ : step_;
  }
  void Catch(uint32_t block) {
    if (pitchSliding_ && int64_t(block - pitchSet_) >= pitchEnds_)
      pitchSliding_ = false, step_ = pitchTarget_, note_ = pitchTargetNote_;
    if (volumeSliding_ && int64_t(block - volumeSet_) >= volumeEnds_) {
      volumeSliding_ = false, volume_ = volumeTarget_;
      if (volumeTarget_ == 0) active_ = false;
    }
  }

  bool active_ = false;
  int note_ = 0;
  int64_t step_ = 0, volume_ = 0;
  bool pitchSliding_ = false, volumeSliding_ = false;
  int pitchTargetNote_ = 0;
  int64_t pitchTarget_ = 0, pitchDelta_ = 0, pitchFrom_ = 0, pitchEnds_ = 0;
  int64_t volumeTarget_ = 0, volumeDelta_ = 0, volumeFrom_ = 0, volumeEnds_ = 0;
  uint32_t pitchSet_ = 0, volumeSet_ = 0;
};

// --- A channel's plan ------------------------------------------------------------------

// What one channel's track should do at a block. Kinds in the order in which they take
// a row's one effect when several want it; the others wait for the next row.
enum Kind { kStop, kJump, kLevel, kModulation, kGlide, kStart };

struct Action {
  uint32_t block = 0;  // the block whose row should carry it
  Kind kind = kStart;
  int note = 0;        // kStart, kJump, kGlide: the note; kLevel, kStart: the level in `level`
  int level = 0;
  int instrument = 0;  // kStart
  uint32_t end = 0;    // kJump, kGlide, kLevel: the block whose sound has arrived
  uint8_t effect = 0, a = 0, b = 0;  // kModulation
  size_t note_index = 0;             // the note it belongs to
};

struct Planner {
  const TrackerSong& song;
  double gain;          // level scale that keeps the mixer from wrapping
  uint32_t Block(size_t tick) const { return kFirstRowBlock + static_cast<uint32_t>(std::lround(song.tickStart[tick] / kBlockSeconds)); }
  double Level(size_t t, int c) const { return std::clamp(song.ticks[t][c].volume * kMaxVolume * gain, 0.0, double(kMaxVolume)); }
};

// The note's volume as lines: from an anchor tick, the line to a later tick holds while
// every tick between stays within the tolerance; a change between neighbouring ticks
// lands at the later tick's block.
void PlanVolume(const Planner& p, const Note& n, size_t index, std::vector<Action>& out) {
  const int c = n.channel;
  size_t anchor = n.first, lastHeard = n.first;
  for (size_t t = n.first; t < n.end; ++t)
    if (p.Level(t, c) >= 0.5) lastHeard = t;
  double anchorLevel = std::round(p.Level(anchor, c));
  auto finish = [&](size_t to) {
    const double target = p.Level(to, c);
    if (std::fabs(std::round(target) - anchorLevel) < 1) {  // held: the next line starts here
      anchor = to;
      return;
    }
    int level = static_cast<int>(std::round(target));
    // A slide to 0 frees the voice: only when the note stays silent to its end.
    if (level == 0 && lastHeard > to) level = 1;
    Action a;
    a.kind = kLevel, a.level = level, a.note_index = index;
    a.end = p.Block(to);
    a.block = to == anchor + 1 ? std::max(p.Block(anchor), a.end - 1) : p.Block(anchor);
    if (a.block >= a.end) a.block = a.end - 1;
    out.push_back(a);
    anchor = to, anchorLevel = level;
  };
  // The slopes that keep every tick since the anchor within the tolerance: a line to a
  // later tick fits while its slope lies inside them.
  double lowest = -INFINITY, highest = INFINITY;
  bool sameBlockFits = true;  // ticks in the anchor's own block stay near its level
  auto constrain = [&](size_t t) {
    const double db = double(p.Block(t)) - p.Block(anchor), l = p.Level(t, c);
    if (db <= 0) {
      sameBlockFits = sameBlockFits && std::fabs(l - anchorLevel) <= kLevelTolerance;
      return;
    }
    lowest = std::max(lowest, (l - kLevelTolerance - anchorLevel) / db);
    highest = std::min(highest, (l + kLevelTolerance - anchorLevel) / db);
  };
  for (size_t e = n.first + 1; e < n.end; ++e) {
    const double db = double(p.Block(e)) - p.Block(anchor);
    const double slope = db > 0 ? (p.Level(e, c) - anchorLevel) / db : 0;
    if (!sameBlockFits || slope < lowest || slope > highest) {
      finish(e - 1);
      lowest = -INFINITY, highest = INFINITY, sameBlockFits = true;
    }
    constrain(e);
  }
  if (n.end - 1 > anchor) finish(n.end - 1);
  // A note that falls silent before the next one starts (cut, played out, faded) stops.
  if (n.end < p.song.ticks.size() && p.song.ticks[n.end][c].sample < 0) {
    Action a;
    a.kind = kLevel, a.level = 0, a.note_index = index, a.end = p.Block(n.end), a.block = a.end - 1;
    out.push_back(a);
  }
}

// The note's pitch: vibrato where its rows name one, and through the table's notes
// jumps (a semitone or more in a tick) and glides (one slide per note passed). Returns
// whether the pitch held somewhere off its note by more than kOffPitch.
bool PlanPitch(const Planner& p, const Note& n, size_t index, std::vector<Action>& out) {
  const int c = n.channel;
  const auto& ticks = p.song.ticks;
  std::vector<double> q(n.end - n.first);
  for (size_t t = n.first; t < n.end; ++t) q[t - n.first] = TableNote(n.ratio * ticks[t][c].rate);

  // Vibrato runs: the pitch around the run's centre becomes the voice's modulation.
  for (size_t t = n.first; t < n.end;) {
    if (!ticks[t][c].vibratoSpeed) {
      ++t;
      continue;
    }
    size_t e = t;
    while (e < n.end && ticks[e][c].vibratoSpeed) ++e;
    const double centre = t > n.first ? q[t - 1 - n.first] : q[0];
    double swing = 0;
    for (size_t k = t; k < e; ++k) swing = std::max(swing, std::fabs(q[k - n.first] - centre)), q[k - n.first] = centre;
    if (swing >= kNoVibrato) {
      const int note = std::clamp(static_cast<int>(std::round(centre)), 0, kNotes - 1);
      const double peak = NoteStep(note) * (std::exp2(swing / 12) - 1) / 127;  // step units per sine unit
      Action a;
      a.kind = kModulation, a.note_index = index, a.block = p.Block(t);
      if (peak >= 8) a.effect = kVibrato, a.a = static_cast<uint8_t>(std::min(255L, std::lround(peak)));
      else a.effect = kFineVibrato, a.a = static_cast<uint8_t>(std::clamp(std::lround(peak * 16), 1L, 127L));
      const double tick = p.song.tickStart[t + 1] - p.song.tickStart[t];
      a.b = static_cast<uint8_t>(std::clamp(std::lround(16 * ticks[t][c].vibratoSpeed * kBlockSeconds / tick), 1L, 255L));
      out.push_back(a);
      if (e < n.end) {
        Action off;
        off.kind = kModulation, off.note_index = index, off.block = p.Block(e), off.effect = kNoModulation;
        out.push_back(off);
      }
    }
    t = e;
  }

  int held = static_cast<int>(std::clamp(std::round(q[0]), 1.0, double(kNotes - 1)));
  size_t since = n.first;  // the tick from which the pitch has been moving away from `held`
  bool off = false;
  auto slide = [&](Kind kind, size_t from, size_t to, int note) {
    Action a;
    a.kind = kind, a.note = note, a.note_index = index, a.end = p.Block(to);
    a.block = kind == kJump ? std::max(p.Block(from), a.end - 1) : p.Block(from);
    if (a.block >= a.end) a.block = a.end - 1;
    out.push_back(a);
    held = note, since = to;
  };
  for (size_t t = n.first + 1; t < n.end; ++t) {
    const double x = q[t - n.first], before = q[t - 1 - n.first];
    const int nearest = static_cast<int>(std::clamp(std::round(x), 1.0, double(kNotes - 1)));
    if (std::fabs(x - before) >= kJumpSemitones) {
      if (nearest != held) slide(kJump, t - 1, t, nearest);
      since = t;
    } else if (x >= held + 1 - kArrived || x <= held - 1 + kArrived) {
      const int reached = static_cast<int>(x > held ? std::floor(x + kArrived) : std::ceil(x - kArrived));
      slide(kGlide, since, t, std::clamp(reached, 1, kNotes - 1));
    } else if (std::fabs(x - held) < kArrived) {
      since = t;
    } else if (std::fabs(x - before) < 0.01 && nearest != held) {
      slide(kGlide, since, t, nearest);  // a glide that stopped nearer the next note
    }
    if (std::fabs(x - before) < 0.01 && std::fabs(x - held) > kOffPitch) off = true;
  }
  return off;
}

// --- Writing a track -------------------------------------------------------------------

// The row nearest to a block, rows falling every `grid` blocks from row 0's; and back.
uint32_t RowOf(uint32_t block, uint32_t grid) {
  return block <= kFirstRowBlock ? 0u : static_cast<uint32_t>(std::lround(double(block - kFirstRowBlock) / grid));
}
uint32_t BlockOfRow(uint32_t row, uint32_t grid) { return kFirstRowBlock + row * grid; }

struct TrackWriter {
  std::vector<Event>& track;
  size_t bytes = 0;
  bool full = false;

  // Appends an event for `row`; false once the track cannot take it.
  bool Put(const Event& e) {
    if (bytes + e.size() > kMaxTrackBytes) {
      full = true;
      return false;
    }
    track.push_back(e);
    bytes += e.size();
    return true;
  }
};

// One channel's actions as events on rows every `grid` blocks. A row carries one
// start and one effect; an effect that finds its row taken moves to the next row, and
// what is left of a note's plan when the next note starts is dropped. `reserved` rows
// keep their effect free (the speed).
void WriteTrack(std::vector<Action> actions, uint32_t grid, const std::set<uint32_t>& reserved, TrackWriter& w) {
  std::stable_sort(actions.begin(), actions.end(), [](const Action& a, const Action& b) {
    return a.block != b.block ? a.block < b.block : a.kind > b.kind;  // a start before the effects of its block
  });
  auto rowOf = [&](uint32_t block) { return RowOf(block, grid); };
  auto blockOf = [&](uint32_t row) { return BlockOfRow(row, grid); };
  VoicePrediction voice;
  std::vector<Action> waiting;
  size_t current = SIZE_MAX;  // the note the voice plays
  size_t next = 0;
  while ((next < actions.size() || !waiting.empty()) && !w.full) {
    uint32_t row = next < actions.size() ? rowOf(actions[next].block) : UINT32_MAX;
    if (!waiting.empty()) row = std::min(row, rowOf(waiting.front().block));
    if (row > kMaxRows) break;
    std::vector<Action> here = std::move(waiting);
    waiting.clear();
    while (next < actions.size() && rowOf(actions[next].block) == row) here.push_back(actions[next++]);
    const uint32_t block = blockOf(row);
    Event e;
    e.row = static_cast<uint16_t>(row);
    // The last start of the row wins; the plans of notes before it are over.
    for (const Action& a : here)
      if (a.kind == kStart) current = a.note_index, e.note = static_cast<uint8_t>(a.note), e.volume = static_cast<uint8_t>(a.level),
                            e.instrument = static_cast<uint8_t>(a.instrument);
    if (e.note) voice.Start(block, e.note, e.volume);
    std::vector<Action> effects;
    for (const Action& a : here)
      if (a.kind != kStart && a.note_index == current) effects.push_back(a);
    std::stable_sort(effects.begin(), effects.end(), [](const Action& a, const Action& b) { return a.kind < b.kind; });
    bool taken = reserved.count(row) > 0;
    for (const Action& a : effects) {
      if (!voice.active(block)) break;  // a freed voice: nothing left of its note to steer
      if (taken) {
        Action later = a;
        later.block = blockOf(row + 1);
        waiting.push_back(later);
        continue;
      }
      const int blocks = static_cast<int>(std::clamp<int64_t>(int64_t(a.end) - block, 1, 255));
      switch (a.kind) {
        case kStop:
          e.effect = kVolumeSlide, e.param1 = 0, e.param2 = 1;
          voice.VolumeSlide(block, 0, 1);
          break;
        case kLevel:
          if (voice.volume(block) == a.level * 256) continue;
          e.effect = kVolumeSlide, e.param1 = static_cast<uint8_t>(a.level), e.param2 = static_cast<uint8_t>(blocks);
          voice.VolumeSlide(block, a.level, blocks);
          break;
        case kJump:
        case kGlide: {
          const int semitones = std::clamp(a.note - voice.note(block), -128, 127);
          if (semitones == 0) continue;
          e.effect = kPitchSlide, e.param1 = static_cast<uint8_t>(semitones), e.param2 = static_cast<uint8_t>(blocks);
          voice.PitchSlide(block, semitones, blocks);
          break;
        }
        case kModulation:
          e.effect = a.effect, e.param1 = a.a, e.param2 = a.b;
          break;
        case kStart:
          break;
      }
      taken = true;
    }
    if (e.note || e.effect) w.Put(e);
  }
}

}  // namespace

bool ImportModule(const std::vector<uint8_t>& file, Module& module, ImportReport& report, std::string& error) {
  report = ImportReport{};
  TrackerSong song;
  if (!WalkTrackerSong(file, song, report.warnings, error)) return false;
  const int channels = std::min(song.channels, kTracks);
  if (song.channels > kTracks)
    report.warnings.push_back(std::to_string(song.channels - kTracks) + " channels past the " + std::to_string(kTracks) +
                              " tracks dropped");
  std::vector<Note> notes = NotesOf(song, channels);
  if (notes.empty()) {
    error = "its song plays no note (" + song.format + ", " + std::to_string(song.channels) + " channels)";
    return false;
  }
  std::map<std::string, int> lost;  // what could not be carried, with its count
  Made made = MakeInstruments(song, notes, lost);

  // The song's end: its last row ends as the block before this one begins.
  const uint32_t endBlock = kFirstRowBlock + static_cast<uint32_t>(std::lround(song.tickStart.back() / kBlockSeconds));
  const uint32_t grid = std::max<uint32_t>(1, (endBlock - kFirstRowBlock + kMaxRows - 1) / kMaxRows);
  if (grid > 1)
    report.warnings.push_back("the song is longer than " + std::to_string(kMaxRows) + " blocks: its rows fall on every " +
                              std::to_string(grid) + " blocks, within " + std::to_string(grid / 2) + " blocks of their time");

  // The levels' scale: the loudest tick's voices, each at its sample's peak, stay
  // inside the mixer's range.
  double loudest = 0;
  {
    std::vector<std::vector<int>> playing(song.ticks.size(), std::vector<int>(channels, -1));
    for (const Note& n : notes)
      for (size_t t = n.first; t < n.end; ++t) playing[t][n.channel] = n.instrument;
    for (size_t t = 0; t < song.ticks.size(); ++t) {
      double sum = 0;
      for (int c = 0; c < channels; ++c)
        if (playing[t][c] >= 0) sum += song.ticks[t][c].volume * kMaxVolume * made.peaks[playing[t][c]] / 64.0;
      loudest = std::max(loudest, sum);
    }
  }
  const Planner planner{song, loudest > kMixerRange ? kMixerRange / loudest : 1.0};

  std::vector<std::vector<Action>> plans(channels);
  int offPitch = 0, outside = 0;
  for (size_t i = 0; i < notes.size(); ++i) {
    const Note& n = notes[i];
    if (n.instrument < 0) continue;
    const double x = TableNote(n.ratio * song.ticks[n.first][n.channel].rate);
    if (x < 0.5 || x > kNotes - 0.5) ++outside;
    Action start;
    start.kind = kStart, start.note_index = i, start.block = planner.Block(n.first);
    start.note = static_cast<int>(std::clamp(std::round(x), 1.0, double(kNotes - 1)));
    start.level = static_cast<int>(std::round(planner.Level(n.first, n.channel)));
    start.instrument = n.instrument;
    plans[n.channel].push_back(start);
    PlanVolume(planner, n, i, plans[n.channel]);
    offPitch += PlanPitch(planner, n, i, plans[n.channel]);
  }
  Module built;
  // The speed is set on row 0 of the first track past the channels, or, with all 32 in
  // use, in the first channel's row 0, kept free for it.
  const int speedTrack = channels < kTracks ? channels : 0;
  int fullTracks = 0;
  for (int c = 0; c < channels; ++c) {
    std::vector<Action>& plan = plans[c];
    if (plan.empty()) continue;
    // At the song's end the voice stops, whichever note it plays.
    Action stop;
    stop.kind = kStop, stop.block = endBlock - 1, stop.note_index = plan.back().note_index;
    plan.push_back(stop);
    TrackWriter w{built.tracks[c]};
    WriteTrack(plan, grid, c == speedTrack ? std::set<uint32_t>{0} : std::set<uint32_t>{}, w);
    fullTracks += w.full;
  }
  std::vector<Event>& speedEvents = built.tracks[speedTrack];
  if (!speedEvents.empty() && speedEvents.front().row == 0) {
    speedEvents.front().effect = kSetSpeed, speedEvents.front().param1 = static_cast<uint8_t>(grid), speedEvents.front().param2 = 0;
  } else {
    speedEvents.insert(speedEvents.begin(), Event{0, 0, 0, 0, kSetSpeed, static_cast<uint8_t>(grid), 0});
  }
  // The song's end is an event on its last row, also when every voice has stopped before.
  const uint32_t endRow = RowOf(endBlock - 1, grid);
  bool marked = false;
  for (const std::vector<Event>& t : built.tracks) marked |= !t.empty() && t.back().row == endRow;
  if (!marked && speedEvents.back().row < endRow)
    speedEvents.push_back(Event{static_cast<uint16_t>(endRow), 0, 0, 0, kSetSpeed, static_cast<uint8_t>(grid), 0});
  for (size_t i = 0; i < made.instruments.size(); ++i) built.instruments[i] = std::move(made.instruments[i]);

  for (const auto& [what, count] : lost) report.warnings.push_back(std::to_string(count) + " " + what + " dropped");
  if (fullTracks)
    report.warnings.push_back(std::to_string(fullTracks) + " tracks filled their 65535 bytes; their later events are dropped");
  if (outside) report.warnings.push_back(std::to_string(outside) + " notes lie outside the note table; they play its nearest end");
  if (offPitch)
    report.warnings.push_back(std::to_string(offPitch) +
                              " notes hold pitches between the note table's notes (slides that stop there); they play the nearest note");
  if (planner.gain < 1) {
    char text[96];
    std::snprintf(text, sizeof text, "the levels are scaled by %.2f so that the loudest moment does not wrap the mixer", planner.gain);
    report.warnings.push_back(text);
  }
  std::set<int> used;
  for (const Note& n : notes) used.insert(n.sample);
  report.seconds = (endBlock - kFirstRowBlock) * kBlockSeconds;
  report.summary = song.format + ", " + std::to_string(song.channels) + " channels, " + std::to_string(used.size()) +
                   " samples as " + std::to_string(made.instruments.size()) + " instruments, " +
                   std::to_string(song.ticks.size()) + " ticks";
  module = std::move(built);
  return true;
}

}  // namespace mkmusic
