// main.cpp -- grotto-mkscene: makes the scene files of a cave for grotto.
//
// Usage:
//   grotto-mkscene [--seed N] [--out DIR] [--preview FILE.png]
//       The procedural default cave of seed N (default 1): writes scene1.rgb (palette,
//       768 bytes), scene1.shd (shade table, 32 x 256), scene1.ft / scene1.f3d (floor
//       colours / heights) and scene1.ct / scene1.c3d (ceiling colours / heights),
//       256 x 256 each, into DIR (default: the current directory). The same seed always
//       gives the same bytes. The build runs it with the default seed into its data
//       directory.
//   grotto-mkscene --floor-height H.png --floor-colour C.png
//                  [--ceiling-height H2.png --ceiling-colour C2.png] [--out DIR] [--preview FILE.png]
//       A scene from PNG maps of any size (resampled to 256 x 256): heights 8- or 16-bit
//       grey (floor: black altitude 0, white 255; ceiling: how far it hangs below 512,
//       black none, white 255), colours RGB. The palette is made from the colour maps.
//       Without ceiling maps the ceiling is flat at altitude 512.
//   grotto-mkscene --preview FILE.png [--data DIR]
//       Draws the scene in DIR (default: the current directory) into FILE.png: floor
//       colours, floor heights, palette; ceiling colours, ceiling depth, shade table.
//       With making options, --preview draws the scene just made instead.
//
// Exit status: 0 done; 1 a file could not be read or written, stdout included (the message names the
// file and the fault); 2 a bad command line.
#include <iostream>
#include <string>
#include <vector>

#include "lib/files/output.h"
#include "tools/mkscene/cli.h"

int main(int argc, char** argv) {
  files::ReportBrokenPipes();
  std::vector<std::string> args(argv + 1, argv + argc);
  return files::FinishStdout("grotto-mkscene", mkscene::RunMkscene(args, std::cout, std::cerr), 1);
}
