// data_files.h -- the host's choice of where the program's data files come from, and
// what it says about them on stderr.
//
// The data path: the user's directory (--data DIR, else the current directory when it
// holds a scene), then the default data, file by file (DefaultDataDirectories).
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "host/session/options.h"
#include "host/session/xdg.h"
#include "platform/data_path.h"
#include "platform/system.h"

namespace host {

class DataFiles : public platform::DataFileNotice {
 public:
  // False with `error` set when --data does not name a directory.
  bool choose(const Options& options, std::string& error);

  const std::vector<std::string>& directories() const { return directories_; }
  // The platform's view of it for `machine`: the data path and this notice.
  platform::System system(pc::Machine* machine, platform::ConsoleSink* console = nullptr);

  // --verbose: a line for every file opened, naming where it came from. Lines for a
  // file found nowhere or not a regular file are always written.
  void opened(const std::string& name, const std::string& path) override;
  void notRegular(const std::string& name, const std::string& path) override;
  void missing(const std::string& name, const std::vector<std::string>& searched) override;
  // Once per file name, whatever --verbose says.
  void shortFile(const std::string& name, const std::string& path, uint64_t size, uint64_t read) override;

  // Also told of every file the program opens (a key file's checksums); CPU thread.
  std::function<void(const std::string& name, const std::string& path)> onOpened;

 private:
  std::vector<std::string> directories_;
  bool verbose_ = false;
  std::set<std::string> short_;  // the names shortFile has reported
};

// Where the default data is for the executable in `exeDir`: run from the build tree, the
// "data" directory beside it, where the build puts both; installed, share/grotto under
// its own prefix (found from exeDir, so a prefix can be moved), then grotto/ under
// DataHome and under each of DataDirs. Each directory once.
std::vector<std::string> DefaultDataDirectories(const std::string& exeDir, const XdgEnvironment& env);

// The tool that writes the data file `name` and how ("grotto-mkmusic --out DIR"), or
// "" for a name that is none of the program's files.
std::string ToolThatWrites(const std::string& name);

}  // namespace host
