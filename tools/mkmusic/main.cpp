// main.cpp -- grotto-mkmusic: makes grotto's music module, synthesized and composed here.
//
// Usage:
//   grotto-mkmusic [--score FILE.txt | --import SONG.mod] [--out DIR]
//       Writes gtheme01.dm into DIR (default: the current directory): from grotto's theme
//       (the score tools/mkmusic/theme.txt, built in; the build compiles that file into
//       its data directory), from the score FILE.txt (docs/score.md), or from a MOD file,
//       with one warning line per kind of effect it drops. The same bytes every run.
//   grotto-mkmusic --render FILE.wav [--seconds N] [--module FILE.dm | --score F | --import F]
//                  [--out DIR]
//       Plays the module just made (also written when --out is given), or the module
//       FILE.dm, through grotto's own sound system for N seconds (default: a score's first
//       pass, a module's whole piece, and a few seconds more) into FILE.wav, 8-bit mono at
//       22222 Hz, and reports the peak level and any samples whose sum wrapped. On a
//       terminal a render of more than a few seconds shows its progress.
//   grotto-mkmusic --info FILE.dm
//       What the module holds, and what of it grotto would read outside its data.
//
// Exit status: 0 done; 1 a file could not be read or written (stdout included), a score, MOD or module is
// at fault (the message says where), or --info found reads outside the data; 2 a bad
// command line.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "lib/files/output.h"
#include "tools/mkmusic/cli.h"

int main(int argc, char** argv) {
  files::ReportBrokenPipes();
  std::vector<std::string> args(argv + 1, argv + argc);
  return files::FinishStdout("grotto-mkmusic", mkmusic::RunMkmusic(args, std::cout, std::cerr), 1);
}
