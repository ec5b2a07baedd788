// cli.h -- the grotto-mkmusic command line, callable in-process.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace mkmusic {

// Runs the tool with `args` (without the program name), reporting to `out` and `err`.
// Returns the exit status: 0 done, 1 a file could not be read or written (or the score
// is at fault), 2 a bad command line.
int RunMkmusic(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace mkmusic
