// compile.h -- a score made into a module: its tracks arranged, the synthesized
// instruments it plays made, its WAV instruments read, and the loops of the cave's
// sound sources in their slots.
#pragma once

#include <string>
#include <string_view>

#include "tools/mkmusic/module.h"
#include "tools/mkmusic/score.h"

namespace mkmusic {

// Compiles the score `text`, named `file` in messages; WAV files are found from
// `folder`. `parsed` (if given) receives the parsed score. False with a message naming
// the file, line and column of the fault.
bool CompileScore(std::string_view text, const std::string& file, const std::string& folder, Module& module,
                  std::string& error, Score* parsed = nullptr);

// CompileScore of the text of the file at `path`, its WAV files found beside it.
bool CompileScoreFile(const std::string& path, Module& module, std::string& error, Score* parsed = nullptr);

}  // namespace mkmusic
