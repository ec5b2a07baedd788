// xdg.cpp -- the XDG base directories from the environment.
#include "host/session/xdg.h"

#include <cstdlib>

namespace host {

namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// An unset variable arrives as "" and fails here just as a relative path does, so both take the
// fallback.
bool Absolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::string OrUnderHome(const std::string& value, const XdgEnvironment& env, const char* fallback) {
  if (Absolute(value)) return value;
  return Absolute(env.home) ? env.home + "/" + fallback : "";
}

}  // namespace

XdgEnvironment XdgFromEnvironment() {
  // The values are matched by position to the fields of XdgEnvironment, so the two orders must
  // agree.
  return {Variable("HOME"), Variable("XDG_DATA_HOME"), Variable("XDG_DATA_DIRS"), Variable("XDG_CONFIG_HOME")};
}

std::string DataHome(const XdgEnvironment& env) { return OrUnderHome(env.dataHome, env, ".local/share"); }

std::string ConfigHome(const XdgEnvironment& env) { return OrUnderHome(env.configHome, env, ".config"); }

std::vector<std::string> DataDirs(const XdgEnvironment& env) {
  std::vector<std::string> dirs;
  size_t from = 0;
  // Splits at colons: "/a:b:/c" (size 7) starts pieces at 0, 3 and 5, then from becomes 8 and the
  // loop ends, leaving /a and /c.
  while (from <= env.dataDirs.size()) {
    size_t colon = env.dataDirs.find(':', from);
    if (colon == std::string::npos) colon = env.dataDirs.size();
    std::string dir = env.dataDirs.substr(from, colon - from);
    // Empty pieces, as from "::" or a trailing colon, are dropped here too.
    if (Absolute(dir)) dirs.push_back(dir);
    from = colon + 1;
  }
  if (dirs.empty()) dirs = {"/usr/local/share", "/usr/share"};
  return dirs;
}

}  // namespace host
