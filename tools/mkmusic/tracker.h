// tracker.h -- a tracker module (MOD and its variants, XM, S3M, IT and the other formats
// libxmp reads) played once through by libxmp, tick by tick: what each channel sounds
// in every tick (its sample, where the sample (re)started, its rate and its volume), and
// the samples themselves. libxmp walks the order list as the tracker does: pattern
// loops, jumps and breaks, pattern delays, speed and tempo, VBlank timing; the song ends
// where it would loop back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mkmusic {

// One sample of the module, as libxmp loaded it.
struct TrackerSample {
  std::string name;
  std::vector<float> data;  // -1..1, one value a frame (16-bit samples keep their resolution)
  uint32_t loopStart = 0, loopEnd = 0;  // frames; loopEnd 0: no loop
  bool pingPong = false;                // the loop runs forward and back
  int turnRepeats = 0;                  // frames at the turns played twice: 0, 1 (the end) or 2 (both)
};

// What one channel sounds in one tick (16 bytes: a long song holds many).
struct ChannelTick {
  int16_t sample = -1;       // index into TrackerSong::samples; -1: silent
  bool started = false;      // the sample (re)started at the start of this tick
  uint8_t vibratoSpeed = 0;  // 0: no vibrato in this tick's row; else its speed (64ths of a cycle a tick)
  uint32_t position = 0;     // frames into the sample at the start of the tick
  float rate = 0;            // frames a second, vibrato, arpeggio and slides included
  float volume = 0;          // 0..1: note, channel and global volume, envelopes, fades, tremolo
};

struct TrackerSong {
  std::string format;  // libxmp's name of the format, "Protracker M.K." ...
  int channels = 0;    // channels the song's patterns hold (all of them, also past 32)
  std::vector<TrackerSample> samples;
  // Seconds from the song's start at which each tick starts; one more entry than there
  // are ticks, the last being the end of the song's last row.
  std::vector<double> tickStart;
  std::vector<std::vector<ChannelTick>> ticks;  // [tick][channel], the first kWalkedChannels channels
};

// The longest song walked; a song that runs on past it is cut there.
constexpr double kMaxSongSeconds = 1800;
// The channels whose ticks are kept (the module format's tracks).
constexpr int kWalkedChannels = 32;

// Loads `file` with libxmp and walks its first song. False with a reason when libxmp does
// not take the file as a module. `warnings` gets one line for each thing of the song that
// the walk could not follow (a cut at kMaxSongSeconds, a file shorter than its header says).
bool WalkTrackerSong(const std::vector<uint8_t>& file, TrackerSong& song, std::vector<std::string>& warnings,
                     std::string& error);

}  // namespace mkmusic
