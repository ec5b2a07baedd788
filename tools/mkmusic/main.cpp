// main.cpp -- grotto-mkmusic: makes grotto's music module, synthesized and composed here.
//
// Usage:
//   grotto-mkmusic [--out DIR]
//       Writes gtheme01.dm into DIR (default: the current directory): 32 tracks of note
//       events arranged from the theme's score and 128 instruments, the used ones
//       synthesized by the tool (pad, bass, bell, flute, choir, drums, drips, and the
//       cave's ambient loops), the rest empty. The same bytes every run. The build runs
//       it into its data directory.
//   grotto-mkmusic --render FILE.wav [--seconds N] [--module FILE.dm] [--out DIR]
//       Plays the module just made (also written when --out is given), or the module
//       FILE.dm, through grotto's own sound system for N seconds (default: one pass of the
//       piece and a few seconds of its tail) into FILE.wav, 8-bit mono at 22222 Hz, and
//       reports the peak level and any samples whose sum wrapped.
//
// Exit status: 0 done; 1 a file could not be read or written, or the score is at fault
// (the message says where); 2 a bad command line.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "tools/mkmusic/cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return mkmusic::RunMkmusic(args, std::cout, std::cerr);
}
