// options.h -- grotto's command line: which host runs and what the headless host records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
  std::vector<KeyPress> presses;
  std::vector<Screenshot> screenshots;
  std::string wav;             // --wav FILE
  std::string video;           // --video FILE.y4m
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

// Resolves a key name ("home", "xdel", "0x47", ...) to its make and break bytes.
bool KeyBytes(const std::string& name, std::vector<uint8_t>& make, std::vector<uint8_t>& brk);

extern const char kUsage[];

}  // namespace host
