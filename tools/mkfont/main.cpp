// main.cpp -- grotto-mkfont: makes grotto's bitmap font "little.fnt".
//
// Usage:
//   grotto-mkfont [--out DIR] [--palette FILE.rgb] [--preview FILE.png]
//       Writes little.fnt (32896 bytes: a 128-byte character map, then 128 glyphs of
//       16 x 16 palette indices, 0 transparent) into DIR (default: the current
//       directory). The glyphs are those drawn in glyphs.cpp, 5 pixels wide with a
//       1-pixel outline, so 7 pixels with it: the advance of the program's text.
//       Glyph g draws character code g; codes without a glyph show a hollow box.
//       The font carries its own colours: its body is drawn in the brightest and its
//       outline in the darkest colour (1..255) of the palette FILE.rgb (768 bytes, as
//       scene1.rgb); without --palette in indices 159 and 96, the near-white and the
//       near-black of the default cave's palette. The build runs it with the palette
//       of the scene it made, into its data directory.
//       --preview also draws sample text over light and dark ground into FILE.png,
//       each screen pixel 5 x 3, as the 320 x 400 mode shows it on a 4:3 screen.
//
// Exit status: 0 done; 1 a file could not be read or written, stdout included (the message names the
// file and the fault); 2 a bad command line.
#include <iostream>
#include <string>
#include <vector>

#include "lib/files/output.h"
#include "tools/mkfont/cli.h"

int main(int argc, char** argv) {
  files::ReportBrokenPipes();
  std::vector<std::string> args(argv + 1, argv + argc);
  return files::FinishStdout("grotto-mkfont", mkfont::RunMkfont(args, std::cout, std::cerr), 1);
}
