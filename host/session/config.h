// config.h -- grotto.conf: the settings a window session starts with, and its keys.
//
// Plain lines of `key = value`; `#` begins a comment that runs to the end of the line;
// blank lines are nothing. The keys are the options the table marks kInConfig, named
// without their "--" (scale = 3, fullscreen = yes, capture-dir = ~/Pictures/grotto), a
// switch taking yes or no; and key.ACTION for each of the program's keys and the host's
// commands, a list of inputs named as InputName() names them (key.faster = ArrowUp KeyW
// pad.dpup), or none: exactly these do it then. A key given twice keeps its last
// value. A line that is not `key = value`, or a value its key refuses, is an error
// "FILE:LINE: ..."; an unknown key is a warning, and the rest of the file still counts.
//
// Where the settings come from, later ones winning: the file (grotto.conf in
// $XDG_CONFIG_HOME/grotto for the window; only --config FILE for the headless host, so
// that scripts and tests stay reproducible), then each --set KEY=VALUE, then the
// command line's own options. A `~/` at the start of a folder's value is $HOME.
#pragma once

#include <string>
#include <vector>

#include "host/session/options.h"
#include "host/session/xdg.h"

namespace host {

// The file the settings are read from: --config's, else for the window the default one
// when it is there; "" for none.
std::string ConfigPath(const Options& commandLine, const XdgEnvironment& env);

class Config {
 public:
  // Reads the file at `path`; false with "PATH:LINE: what was expected" (or "PATH:
  // reason" when it cannot be read). `warnings` gets a line for each unknown key.
  bool readFile(const std::string& path, std::vector<std::string>& warnings, std::string& error);
  // Reads `text` as the lines of a file called `name`.
  bool readText(const std::string& name, const std::string& text, std::vector<std::string>& warnings,
                std::string& error);
  // One --set KEY=VALUE: as a line of the file, but an unknown key is an error.
  bool set(const std::string& assignment, std::string& error);
  // The values the command line gives the keys (its options that the file can hold).
  void takeCommandLine(int argc, char** argv);

  // The settings in force laid onto `options` (which holds the defaults): every value
  // has been checked as it was read, so this cannot fail.
  void apply(Options& options) const;
  // The whole config in force as grotto.conf, each key with its help in a comment:
  // the keys not set as comments with their placeholder, switches as no, every
  // action's inputs (keys and gamepad inputs) in force. `source` says where it was read from ("" for nowhere).
  std::string print(const std::string& source) const;

 private:
  struct Entry {
    std::string key, value;
  };
  // Checks `key = value` and keeps it; false with `error` (without a place) when the
  // key is unknown (`unknown` set) or the value refused.
  bool take(const std::string& key, const std::string& value, bool& unknown, std::string& error);

  std::vector<Entry> entries_;  // in the order their last values were given
};

// The settings in force: the config file's (named in `source`, "" for none), --set's and
// the command line's (parsed into `commandLine` already), laid onto the defaults in
// `options`; the file's warnings go to stderr. False with `error` for a config file or
// --set that is at fault.
bool SettleOptions(int argc, char** argv, const Options& commandLine, Config& config, std::string& source,
                   Options& options, std::string& error);

}  // namespace host
