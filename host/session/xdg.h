// xdg.h -- the base directories a Linux desktop names for a program's data and settings
// (the XDG Base Directory rules), from the environment.
#pragma once

#include <string>
#include <vector>

namespace host {

// The variables the rules read, as given ("" when unset).
struct XdgEnvironment {
  std::string home;        // $HOME
  std::string dataHome;    // $XDG_DATA_HOME
  std::string dataDirs;    // $XDG_DATA_DIRS
  std::string configHome;  // $XDG_CONFIG_HOME
};

XdgEnvironment XdgFromEnvironment();

// Each directory is the variable's when that is an absolute path, else its default
// under $HOME ("" when $HOME is no absolute path either): ~/.local/share, ~/.config.
std::string DataHome(const XdgEnvironment& env);
std::string ConfigHome(const XdgEnvironment& env);
// The absolute directories of $XDG_DATA_DIRS in order (relative ones are ignored), or
// /usr/local/share and /usr/share when it names none.
std::vector<std::string> DataDirs(const XdgEnvironment& env);

}  // namespace host
