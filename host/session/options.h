// options.h -- grotto's command line: which host runs and what the headless host records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/media/encoder.h"

namespace host {

struct KeyPress {
  std::vector<uint8_t> make;   // bytes sent at the press (a 0xE0 prefix included)
  std::vector<uint8_t> brk;    // bytes sent at the release
  uint64_t tick = 0;
  uint64_t duration = 1;       // ticks held
};

struct Screenshot {
  uint64_t tick = 0;
  std::string path;
};

struct Options {
  bool headless = false;
  bool help = false;
  bool version = false;
  std::string data;            // --data DIR; empty: choose automatically
  uint64_t ticks = 600;        // --ticks N
  bool ticksGiven = false;
  std::string keys;            // --keys FILE: a key file as a script
  std::string replay;          // --replay FILE: a recorded session, replayed exactly
  std::string record;          // --record FILE: (window) the session's keys
  std::vector<KeyPress> presses;
  std::vector<Screenshot> screenshots;
  std::string wav;             // --wav FILE
  std::string video;           // --video FILE.mp4 / .mkv / .y4m
  VideoFormat videoFormat = VideoFormat::Y4m;  // from the file name
  VideoSize videoSize;         // --video-size WxH (mp4 and mkv)
  int screenshotWidth = 0;     // --screenshot-size WxH; 0: the adapter's 320x400
  int screenshotHeight = 0;
  bool debugScenePalette = false;  // show pages through scene1.rgb instead of the DAC
  bool noSound = false;        // a PC without a sound card
  bool stats = false;          // print machine time per real second at the end
  // The window.
  bool fullscreen = false;     // --fullscreen
  int scale = 0;               // --scale N: a window of N x 320x240; 0: fit the screen
  bool integerScaling = false; // --integer-scaling: whole multiples of 320x240 only
  bool verbose = false;        // --verbose: where each data file came from; in the window
                               // also SDL's and the audio library's own messages
};

// Parses argv; on a bad argument returns false with `error` naming it.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

// Parses KEY@T or KEY@T+D (as --press takes it).
bool ParsePress(const std::string& text, KeyPress& press);

// Parses "WxH" (each 1..8192, in decimal); false when `text` is not such a size.
bool ParseSize(const std::string& text, int& width, int& height);

// Resolves a key name ("home", "xdel", "0x47", ...) to its make and break bytes.
bool KeyBytes(const std::string& name, std::vector<uint8_t>& make, std::vector<uint8_t>& brk);

extern const char kUsage[];

}  // namespace host
