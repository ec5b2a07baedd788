// modimport.cpp -- reads a MOD's header, patterns and samples and walks its song into
// the module's tracks.
#include "tools/mkmusic/modimport.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <set>

namespace mkmusic {
namespace {

// Turns the bytes of a MOD file into a Module in one pass: header and sample table, then sample
// data, then the song. The song is walked row by row in playing order, following its jumps and
// pattern breaks, so patterns come out flattened into one event track per channel plus one track
// for speed changes. Samples must be converted before the walk, because notes and empty-sample
// cuts look at the finished instruments. What each channel remembers between rows lives in a
// Channel, and output rows are numbered on their own, apart from pattern positions.
constexpr double kPalClock = 3546894.6;  // Hz: a period p plays the sample at kPalClock / p
constexpr int kRowsPerPattern = 64;
constexpr int kSampleHeader = 30;
constexpr uint8_t kVibratoOff = 2;       // an effect number with no routine: ends a vibrato
constexpr double kBlockSeconds = double(kBlockSamples) / kOutputRate;

// One entry of the sample table, with lengths already doubled from the file's 16-bit words to
// bytes.
struct Sample {
  std::string name;
  uint32_t length = 0, loopStart = 0, loopLength = 0;  // bytes
  int finetune = 0;                                    // eighths of a semitone, -8..7
  int volume = 0;                                      // 0..64
};

// One channel's entry in one pattern row. Zero means the field is absent; sample numbers count
// from 1.
struct Cell {
  int period = 0, sample = 0, effect = 0, param = 0;
};

// What a channel carries from row to row. A note of 0 means nothing has sounded yet. The period is
// kept beside the note because portamento distance and vibrato swing are measured in period units,
// while events hold note numbers.
struct Channel {
  int sample = 0, volume = 0, note = 0, period = 0;
  int portaSpeed = 0, vibratoSpeed = 0, vibratoDepth = 0;
  bool vibrato = false;
};

// MOD files store 16-bit values high byte first, whatever the host's order.
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Scales 0..64 to 0..63, so full volume 64 becomes 63 and 32 becomes 31.5, rounded to 32.
int Level(int modVolume) { return static_cast<int>(std::lround(std::clamp(modVolume, 0, 64) * 63 / 64.0)); }

// The name bytes of a header field: printable text up to the first NUL.
std::string Text(const uint8_t* p, size_t n, bool& clean) {
  // The loop goes on past the NUL so that control bytes there still clear the flag. The flag is
  // never set back to true here, so one variable can gather the verdict over many fields. Bytes of
  // 128 and up become '?' without counting against it.
  std::string s;
  bool ended = false;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] == 0) ended = true;
    else if (p[i] < 32 || p[i] == 127) clean = false;
    else if (!ended) s.push_back(p[i] < 128 ? static_cast<char>(p[i]) : '?');
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A row lasts speed ticks of 2.5 / tempo seconds: speed 6 at tempo 125 gives 6 * 0.02 = 0.12 s,
// then rounded to whole blocks. The clamp keeps the result in the single byte an event parameter
// has, and never zero.
int BlocksPerRow(int speed, int tempo) {
  return std::clamp(static_cast<int>(std::lround(speed * 2.5 / tempo / kBlockSeconds)), 1, 255);
}

}  // namespace

// On failure returns false with the error set and leaves the module as it was, since the work is
// done in a local one and moved out at the end. The report is reset either way.
bool ImportMod(const std::vector<uint8_t>& file, Module& module, ImportReport& report, std::string& error) {
  report = ImportReport{};
  // The layout: 31 samples and a signature at byte 1080, or the old 15 samples without.
  int channels = 0, samples = 31;
  if (file.size() >= 1084) {
    const std::string tag(file.begin() + 1080, file.begin() + 1084);
    if (tag == "M.K." || tag == "M!K!" || tag == "FLT4" || tag == "4CHN") channels = 4;
    else if (tag == "6CHN") channels = 6;
    else if (tag == "8CHN") channels = 8;
  }
  if (channels == 0) channels = 4, samples = 15;
  // With 31 samples the order table starts at 20 + 930 + 2 = 952 and the patterns at 1084; with 15
  // samples at 472 and 600, there being no signature to skip.
  const size_t orderAt = 20 + size_t(samples) * kSampleHeader + 2, patternsAt = orderAt + 128 + (samples == 31 ? 4 : 0);
  if (file.size() < patternsAt) {
    error = "not a MOD file: " + std::to_string(file.size()) + " bytes, too short for its header";
    return false;
  }
  bool clean = true;
  // Called only for its effect on the flag; the title itself is not kept.
  Text(file.data(), 20, clean);
  std::vector<Sample> sample(samples);
  for (int i = 0; i < samples; ++i) {
    const uint8_t* h = file.data() + 20 + i * kSampleHeader;
    Sample& s = sample[i];
    s.name = Text(h, 22, clean);
    s.length = Be16(h + 22) * 2u;
    // The low nibble is a 4-bit two's complement number: 7 stays 7, 8 becomes -8 and 15 becomes
    // -1.
    s.finetune = (h[24] & 0x0F) >= 8 ? (h[24] & 0x0F) - 16 : h[24] & 0x0F;
    s.volume = h[25];
    s.loopStart = Be16(h + 26) * 2u;
    s.loopLength = Be16(h + 28) * 2u;
    if (s.volume > 64) clean = false;
  }
  const int songLength = file[orderAt - 2];
  const uint8_t* order = file.data() + orderAt;
  int patterns = 0;
  // Looks at all 128 entries, even those past the song's length, because the sample data begins
  // after the highest pattern named anywhere in the table.
  for (int i = 0; i < 128; ++i) patterns = std::max(patterns, order[i] + 1);
  // Without a signature, the only evidence of a 15-sample MOD is plausible text and volumes, so a
  // flag cleared above rejects the file. With a signature, odd bytes in names are tolerated.
  if (songLength < 1 || songLength > 128 || patterns > 128 || (samples == 15 && !clean)) {
    error = samples == 15 ? "not a MOD file: no signature (M.K., M!K!, FLT4, 4CHN, 6CHN, 8CHN) at byte 1080, and not a 15-sample MOD"
                          : "broken MOD: a song of " + std::to_string(songLength) + " positions; expected 1..128";
    return false;
  }
  const size_t patternBytes = size_t(kRowsPerPattern) * channels * 4;
  size_t at = patternsAt + patternBytes * patterns;
  if (file.size() < at) {
    error = "broken MOD: the file ends in pattern " + std::to_string((file.size() - patternsAt) / patternBytes) + " of " +
            std::to_string(patterns);
    return false;
  }
  Module made;
  int withData = 0;
  for (int i = 0; i < samples; ++i) {
    Sample& s = sample[i];
    // The subtraction cannot wrap: the pattern check above and this check on each earlier sample
    // keep the offset within the file.
    if (file.size() - at < s.length) {
      error = "broken MOD: the file ends " + std::to_string(s.length - (file.size() - at)) + " bytes before the end of sample " +
              std::to_string(i + 1);
      return false;
    }
    Instrument& in = made.instruments[i];
    in.name = s.name.substr(0, kPitchTagAt - 1);
    // Leaves the instrument's sample empty, which the home note loop and the note handling below
    // test for.
    if (s.length == 0) continue;
    ++withData;
    std::vector<uint8_t> bytes(file.begin() + static_cast<ptrdiff_t>(at), file.begin() + static_cast<ptrdiff_t>(at + s.length));
    at += s.length;
    for (uint8_t& b : bytes) b ^= 0x80;  // signed to unsigned
    // A loop length of one word, 2 bytes, is how a MOD marks a sample that does not loop.
    if (s.loopLength > 2) {
      if (s.loopStart + s.loopLength > s.length && s.loopStart / 2 + s.loopLength <= s.length) s.loopStart /= 2;  // old files: bytes
      if (s.loopStart + s.loopLength > s.length) {
        report.warnings.push_back("sample " + std::to_string(i + 1) + ": its loop runs past its end; cut at the end");
        s.loopLength = s.length - std::min(s.loopStart, s.length - 1);
      }
      uint32_t start = s.loopStart, end = s.loopStart + s.loopLength;
      // Playback returns to the loop's start at this point, so bytes after it would never be
      // heard.
      bytes.resize(end);
      if (start == 0) {  // loopStart 0 would mean "no loop": one byte leads into the loop
        bytes.insert(bytes.begin(), bytes.front());
        ++start, ++end;
      }
      // Sixteen more bytes continue the waveform past sampleEnd, which does not count them. The
      // modulo repeats loops shorter than 16 bytes. The branch below adds silence instead, 128
      // being the middle of unsigned samples.
      for (uint32_t g = 0; g < 16; ++g) bytes.push_back(bytes[start + g % (end - start)]);
      in.loopStart = start, in.sampleEnd = end;
    } else {
      in.sampleEnd = static_cast<uint32_t>(bytes.size());
      bytes.insert(bytes.end(), 16, 128);
    }
    in.sample = std::move(bytes);
  }

  // Period to note: the nearest rate of the note table.
  int outside = 0;
  // Compares logarithms, so nearness is judged in musical intervals, not in Hz. Period 428 without
  // finetune is about 8287 bytes a second; a finetune step is 1/96 octave. The search starts at 1
  // because note 0 stands for no note in an event. A best match more than half a semitone off is
  // counted as outside the table. The period must not be zero, which the callers check.
  auto noteOf = [&](int period, int finetune) {
    const double rate = kPalClock / period * std::pow(2.0, finetune / 96.0);
    int best = 1;
    for (int n = 1; n < kNotes; ++n)
      if (std::fabs(std::log(rate / NoteByteRate(n))) < std::fabs(std::log(rate / NoteByteRate(best)))) best = n;
    if (std::fabs(std::log(rate / NoteByteRate(best))) > std::log(2.0) / 24) ++outside;
    return best;
  };
  for (int i = 0; i < samples; ++i) {
    if (made.instruments[i].sample.empty()) continue;
    made.instruments[i].homeNote = static_cast<uint8_t>(noteOf(428, sample[i].finetune));
    made.instruments[i].baseKey = 60;  // ProTracker's C-2, period 428, taken as middle C
  }
  // Finding the home notes may have raised the count, which is meant for notes of the song alone.
  outside = 0;

  const int tempoTrack = channels;
  std::vector<Channel> state(channels);
  std::map<std::string, int> dropped;
  int speed = 6, tempo = 125, bpr = BlocksPerRow(speed, tempo);
  // Row 0 holds just the starting speed; the song's own rows begin at 1, which leaves room to set
  // any speed one row early.
  made.tracks[tempoTrack].push_back(Event{0, 0, 0, 0, kSetSpeed, static_cast<uint8_t>(bpr), 0});
  std::set<std::pair<int, int>> visited;
  int pos = 0, row = 0;
  long outRow = 1;
  std::string ending;
  while (pos < songLength) {
    if (!visited.insert({pos, row}).second) {
      ending = "the song loops back; imported once through";
      break;
    }
    // An event stores its row in 16 bits.
    if (outRow > 0xFFFF) {
      ending = "the song is longer than 65535 rows; cut there";
      break;
    }
    const uint8_t* cells = file.data() + patternsAt + patternBytes * order[pos] + size_t(row) * channels * 4;
    std::vector<Cell> cell(channels);
    int nextPos = pos, nextRow = row + 1;
    bool jumped = false;
    // The whole row is scanned for speed, tempo and jumps before any event is made, since these
    // act on all channels and the slides below need the row's final speed.
    for (int c = 0; c < channels; ++c) {
      const uint8_t* p = cells + c * 4;
      // The sample number is split over two bytes. For example 11 AC 2C 20 in hex gives period
      // 0x1AC = 428, sample 0x12 = 18, effect C and parameter 32.
      cell[c] = {(p[0] & 0x0F) << 8 | p[1], (p[0] & 0xF0) | p[2] >> 4, p[2] & 0x0F, p[3]};
      const Cell& k = cell[c];
      if (k.effect == 0xF && k.param) {
        if (k.param < 32) speed = k.param;
        else tempo = k.param;
      } else if (k.effect == 0xB) {
        nextPos = k.param, nextRow = 0, jumped = true;
      } else if (k.effect == 0xD) {
        // A break beside an earlier jump in the same row keeps the jump's position and changes
        // only the row.
        if (!jumped) nextPos = pos + 1;
        // The parameter is read as two decimal digits: hex 12 means row 12, not 18.
        nextRow = (k.param >> 4) * 10 + (k.param & 0x0F);
        if (nextRow >= kRowsPerPattern) nextRow = 0;
      }
    }
    const int rowBpr = BlocksPerRow(speed, tempo);
    if (rowBpr != bpr) {  // the sequencer takes a new speed from the next row: set it one row early
      bpr = rowBpr;
      std::vector<Event>& t = made.tracks[tempoTrack];
      // A second change for the same row overwrites the first. The track is never empty here,
      // thanks to the event at row 0, which a speed set in the song's first row replaces.
      if (t.back().row == outRow - 1) t.back().param1 = static_cast<uint8_t>(bpr);
      else t.push_back(Event{static_cast<uint16_t>(outRow - 1), 0, 0, 0, kSetSpeed, static_cast<uint8_t>(bpr), 0});
    }
    bool full = false;
    for (int c = 0; c < channels; ++c) {
      const Cell& k = cell[c];
      Channel& ch = state[c];
      Event e;
      e.row = static_cast<uint16_t>(outRow);
      bool any = false;
      // Naming a sample also reloads its default volume, so this must come before effect C, which
      // overrides it.
      if (k.sample >= 1 && k.sample <= samples) ch.sample = k.sample, ch.volume = sample[k.sample - 1].volume;
      const bool porta = k.effect == 3 || k.effect == 5;
      if (k.effect == 0xC) ch.volume = std::min(k.param, 64);
      // With effects 3 and 5 the period is a slide's target, so it starts no new note.
      if (k.period && !porta && ch.sample) {
        const Instrument& in = made.instruments[ch.sample - 1];
        if (in.sample.empty()) {  // an empty sample cuts the note
          e.effect = kVolumeSlide, e.param1 = 0, e.param2 = 1;
        } else {
          ch.note = noteOf(k.period, sample[ch.sample - 1].finetune);
          ch.period = k.period;
          e.note = static_cast<uint8_t>(ch.note);
          e.instrument = static_cast<uint8_t>(ch.sample - 1);
          e.volume = static_cast<uint8_t>(Level(ch.volume));
          ch.vibrato = false;
        }
        any = true;
      } else if (k.sample && k.effect != 0xC && ch.note) {  // a sample number alone resets the volume
        e.effect = kVolumeSlide, e.param1 = static_cast<uint8_t>(Level(ch.volume)), e.param2 = 1;
        any = true;
      }
      // An event has room for one effect, so a later call replaces what was set before, including
      // the volume reset above.
      auto effect = [&](uint8_t number, int a, int b) {
        e.effect = number, e.param1 = static_cast<uint8_t>(a), e.param2 = static_cast<uint8_t>(b);
        any = true;
      };
      switch (k.effect) {
        case 0xC:
          // A note starting in this row already carries the new volume in its own field.
          if (!e.note && ch.note) effect(kVolumeSlide, Level(ch.volume), 1);
          break;
        case 0xA:
        case 0x5:
        case 0x6: {
          const int up = k.param >> 4, down = k.param & 0x0F;
          // ProTracker slides on each tick but a row's first, hence speed - 1: A04 at speed 6
          // takes 40 down by 4 * 5 to 20. If both nibbles are set, up wins. The event then spreads
          // the change over the whole row.
          ch.volume = std::clamp(ch.volume + (up ? up : -down) * (speed - 1), 0, 64);
          if (ch.note) effect(kVolumeSlide, Level(ch.volume), bpr);
          break;
        }
        case 0x4: {
          // A zero nibble keeps the channel's earlier setting.
          if (k.param >> 4) ch.vibratoSpeed = k.param >> 4;
          if (k.param & 0x0F) ch.vibratoDepth = k.param & 0x0F;
          if (!ch.note || !ch.period) break;
          // ProTracker: the period swings by up to depth * 255 / 128 units, through 64
          // steps a cycle at `speed` steps a tick. Here: depth in 1/65536 of the step per
          // sine unit (peak 127), 1024 / speed blocks a cycle.
          const double swing = ch.vibratoDepth * 255.0 / 128 / ch.period;
          const int depth = std::clamp(static_cast<int>(std::lround(swing * NoteStep(ch.note) / 127.0)), 1, 255);
          // A cycle at vibrato speed 4 and tempo 125 takes 16 ticks of 0.02 s, or 0.32 s, before
          // conversion to blocks.
          const double cycleBlocks = 64.0 / ch.vibratoSpeed * (2.5 / tempo) / kBlockSeconds;
          const int rate = std::clamp(static_cast<int>(std::lround(1024 / cycleBlocks)), 1, 255);
          effect(kVibrato, depth, rate);
          ch.vibrato = true;
          break;
        }
        case 0x3:
          if (k.param) ch.portaSpeed = k.param;
          if (k.period && ch.note && ch.portaSpeed) {
            const int target = noteOf(k.period, ch.sample ? sample[ch.sample - 1].finetune : 0);
            // Rounds up, so a partial last step takes a full tick: from 428 to 404 at 5 a tick is
            // 24 units, 5 ticks. The test for a nonzero speed above guards the division.
            const int ticks = (std::abs(ch.period - k.period) + ch.portaSpeed - 1) / ch.portaSpeed;
            const int blocks = std::clamp(static_cast<int>(std::lround(ticks * double(bpr) / speed)), 1, 255);
            // The distance in notes is stored as a two's complement byte, so two notes down is
            // 254.
            if (target != ch.note) effect(kPitchSlide, (target - ch.note) & 0xFF, blocks);
            // The channel counts as having arrived, so the next slide or vibrato starts from the
            // target.
            ch.note = target, ch.period = k.period;
          }
          break;
        case 0x0:
          // Effect 0 with parameter 0 is simply a cell without an effect.
          if (k.param) ++dropped["0xy arpeggio"];
          break;
        case 0x1: ++dropped["1xx portamento up"]; break;
        case 0x2: ++dropped["2xx portamento down"]; break;
        case 0x7: ++dropped["7xy tremolo"]; break;
        case 0x8: ++dropped["8xx panning"]; break;
        case 0x9: ++dropped["9xx sample offset"]; break;
        case 0xB: case 0xD: break;  // the order of the rows, walked above
        case 0xE: {
          static const char* names[] = {"E0x filter", "E1x fine portamento up", "E2x fine portamento down",
                                        "E3x glissando", "E4x vibrato waveform", "E5x finetune", "E6x pattern loop",
                                        "E7x tremolo waveform", "E8x panning", "E9x retrigger", "EAx fine volume up",
                                        "EBx fine volume down", "ECx note cut", "EDx note delay", "EEx pattern delay",
                                        "EFx invert loop"};
          ++dropped[names[k.param >> 4]];
          break;
        }
        case 0xF:
          if (!k.param) ++dropped["F00 stop"];
          break;
      }
      // A ProTracker vibrato lasts only while its rows name it; here it runs on until
      // something else takes the voice's effect.
      if (ch.vibrato && k.effect != 4 && k.effect != 6 && !e.effect && !e.note && ch.note) {
        effect(kVibratoOff, 0, 0);
        ch.vibrato = false;
      }
      // Events carry their own row number, so a row with nothing to do needs no entry.
      if (!any) continue;
      std::vector<Event>& track = made.tracks[c];
      size_t bytes = 0;
      // Events differ in size, so the limit is checked on the summed bytes, not on the event
      // count.
      for (const Event& x : track) bytes += x.size();
      if (bytes + e.size() > 0xFFFF) {
        full = true;
        break;
      }
      track.push_back(e);
    }
    if (full) {
      ending = "a track would pass 65535 bytes; the song is cut at row " + std::to_string(outRow);
      break;
    }
    ++outRow;
    // Checked after the row's events are stored, so the row holding the jump is still part of the
    // import.
    if (jumped && nextPos <= pos) {
      ending = "the song jumps back to position " + std::to_string(nextPos) + "; imported once through";
      break;
    }
    // Running off row 63 moves to row 0 of the next position; a jump or break goes to its own
    // position and row.
    if (nextRow >= kRowsPerPattern || nextPos != pos) {
      pos = nextPos == pos ? pos + 1 : nextPos;
      row = nextRow >= kRowsPerPattern ? 0 : nextRow;
    } else {
      row = nextRow;
    }
  }
  // The map is sorted by name, so warnings come in the same order every run.
  for (const auto& [kind, count] : dropped)
    report.warnings.push_back(std::to_string(count) + " x effect " + kind + " dropped: the sequencer has no match");
  if (outside) report.warnings.push_back(std::to_string(outside) + " notes lie outside the note table; they play its nearest end");
  if (!ending.empty()) report.warnings.push_back(ending);
  // The next output row is one ahead of the last finished one, hence the - 1.
  report.summary = std::to_string(channels) + " channels, " + std::to_string(samples) + " samples (" + std::to_string(withData) +
                   " with data), " + std::to_string(outRow - 1) + " rows";
  module = std::move(made);
  return true;
}

}  // namespace mkmusic
