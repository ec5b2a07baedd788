// sdl_error.h -- the reason an SDL call failed, as grotto says it.
#pragma once

#include <SDL.h>

#include <string>

namespace host {

// SDL's reason for the call that failed last, or `tried` (what was asked of SDL) when
// SDL gives none: a message never ends in an empty reason.
inline std::string SdlError(const std::string& tried) {
  const char* why = SDL_GetError();
  return why && *why ? std::string(why) : tried;
}

}  // namespace host
