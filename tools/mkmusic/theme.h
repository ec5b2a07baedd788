// theme.h -- grotto's theme: the score file tools/mkmusic/theme.txt, built into the tool,
// and the module made from it.
#pragma once

#include <string>
#include <string_view>

#include "tools/mkmusic/module.h"
#include "tools/mkmusic/score.h"

namespace mkmusic {

// The text of tools/mkmusic/theme.txt as the build found it.
std::string_view ThemeScore();

// Compiles the theme. `score` (if given) receives the parsed score. False with a
// message if the score is at fault.
bool MakeTheme(Module& module, std::string& error, Score* score = nullptr);

}  // namespace mkmusic
