// theme.h -- grotto's theme: the score of the piece and the module made from it.
#pragma once

#include <string>
#include <string_view>

#include "tools/mkmusic/module.h"
#include "tools/mkmusic/score.h"

namespace mkmusic {

// The piece in the score notation (see score.h).
std::string_view ThemeScore();

// Synthesizes the instruments and arranges the score into a module. `score` (if given)
// receives the parsed score. False with a message if the score is at fault.
bool MakeTheme(Module& module, std::string& error, Score* score = nullptr);

}  // namespace mkmusic
