// options.h -- grotto's command line: which host runs, what it shows and what it records.
//
// Every option is one row of kOptionTable (options.cpp): its name, the kind of value,
// its help and the hosts that take it. The parser, --help and the refusal of an option
// that the chosen host does not take all come from the rows; a new option is a member
// of Options and a row.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/media/encoder.h"
#include "host/session/input_map.h"
#include "lib/options/options.h"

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
  bool videoSizeGiven = false;
  int screenshotWidth = 0;     // --screenshot-size WxH; 0: the adapter's 320x400
  int screenshotHeight = 0;
  bool debugScenePalette = false;  // show pages through scene1.rgb instead of the DAC
  bool noSound = false;        // a PC without a sound card
  bool stats = false;          // print machine time per real second at the end
  // The window.
  bool fullscreen = false;     // --fullscreen
  int scale = 0;               // --scale N: a window of N x 320x240; 0: fit the screen
  bool integerScaling = false; // --integer-scaling: whole multiples of 320x240 only
  int volume = 100;            // --volume 0..100: the window's own, not the card's
  bool verbose = false;        // --verbose: where each data file came from; in the window
                               // also SDL's and the audio library's own messages
  std::string present = "auto";  // --present PATH: how the window shows its frames
  std::string captureDir;      // --capture-dir DIR: F12's and F9's files; empty: here
  std::vector<Binding> bindings = DefaultBindings();  // with grotto.conf's key.ACTION lines
  // The config file.
  std::string config;          // --config FILE; empty: the default one (the window)
  bool printConfig = false;    // --print-config
  std::vector<std::string> sets;  // --set KEY=VALUE, in order
};

// The most ticks a run, a press's start or its length may name: 100 million ticks are
// about 19 days of machine time, and sums of two such counts cannot wrap.
inline constexpr uint64_t kMaxTicks = 100'000'000;

// The ways the window can show its frames (--present): auto (its own choice), renderer
// (an SDL renderer), x-server (the X server's scaling), surface (the window's surface).
inline constexpr const char* kPresentPaths[] = {"auto", "renderer", "x-server", "surface"};

// The hosts an option applies to: the bits of its row's `where`. A row without any
// (--headless, --version) chooses what runs and goes with every command line.
enum HostBits : unsigned {
  kWindowHost = 1,
  kHeadlessHost = 2,
  kEveryHost = kWindowHost | kHeadlessHost,
  kInConfig = 4,  // a setting grotto.conf can hold, under the option's name without "--"
};

// grotto's options, in the order --help lists them.
std::span<const options::Option<Options>> OptionTable();

// Parses argv: every option in its row, then what the rows alone cannot say (the
// options given together, and whether the host chosen takes each one). On a bad
// argument returns false with `error` naming it. Numbers are read as the key files
// read theirs (lib/options/options.h).
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

// Parses KEY@T or KEY@T+D (as --press takes it).
bool ParsePress(const std::string& text, KeyPress& press);

// Parses "WxH" (each 1..8192, in decimal); false when `text` is not such a size.
bool ParseSize(const std::string& text, int& width, int& height);

// Resolves a key name ("home", "xdel", "0x47", ...) to its make and break bytes.
bool KeyBytes(const std::string& name, std::vector<uint8_t>& make, std::vector<uint8_t>& brk);

// --help: how grotto is started, its keys, and every option of the table.
std::string Usage();

}  // namespace host
