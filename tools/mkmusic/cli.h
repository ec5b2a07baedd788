// cli.h -- the grotto-mkmusic command line, callable in-process.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace mkmusic {

// Runs the tool with `args` (without the program name), reporting to `out` and `err`;
// `terminal` says that `err` is a terminal, where long renders show their progress.
// Returns the exit status: 0 done, 1 a file could not be read or written, a score, song
// or module is at fault, or --info found something grotto would read outside the
// module's data; 2 a bad command line.
int RunMkmusic(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool terminal = false);

}  // namespace mkmusic
