// cli.h -- the grotto-mkfont command line, callable in-process.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace mkfont {

// Runs the tool with `args` (without the program name), reporting to `out` and `err`.
// Returns the exit status: 0 done, 1 a file could not be read or written, 2 a bad
// command line.
int RunMkfont(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace mkfont
