// theme.cpp -- the module made from grotto's theme.
#include "tools/mkmusic/theme.h"

#include "tools/mkmusic/compile.h"

namespace mkmusic {

bool MakeTheme(Module& module, std::string& error, Score* score) {
  return CompileScore(ThemeScore(), "theme.txt", "", module, error, score);
}

}  // namespace mkmusic
