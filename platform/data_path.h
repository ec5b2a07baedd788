// data_path.h -- where the program's data files are: a plain name looked up in a list
// of directories, the first that holds it deciding, as a mod's files lay over a base
// game's. Only regular files are read.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct DataLookup {
  enum class Result {
    Found,       // `path` is a regular file (or one whose kind cannot be told: opening says)
    NotRegular,  // `path` is there but a directory, FIFO, device ...: it is not read
    Missing,     // in none of the directories
  };
  Result result = Result::Missing;
  std::string path;
};

DataLookup LookUpDataFile(const std::vector<std::string>& directories, const std::string& name);

// How the host hears where the program's data files came from. Called on the CPU
// thread inside FileOpen.
class DataFileNotice {
 public:
  virtual ~DataFileNotice() = default;
  virtual void opened(const std::string& name, const std::string& path) = 0;
  virtual void notRegular(const std::string& name, const std::string& path) = 0;
  virtual void missing(const std::string& name, const std::vector<std::string>& searched) = 0;
};

}  // namespace platform
