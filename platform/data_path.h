// data_path.h -- where the program's data files are: a plain name looked up in a list
// of directories, the first that holds it deciding, as a mod's files lay over a base
// game's. Only regular files are read.
#pragma once

#include <cstdint>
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

// How the host hears where the program's data files came from, and of a file shorter
// than what the program read from it. Called on the CPU thread inside FileOpen and
// FileClose.
class DataFileNotice {
 public:
  virtual ~DataFileNotice() = default;
  virtual void opened(const std::string& name, const std::string& path) = 0;
  virtual void notRegular(const std::string& name, const std::string& path) = 0;
  virtual void missing(const std::string& name, const std::vector<std::string>& searched) = 0;
  // At its close: the file held `size` bytes, and the program's reads went on to byte
  // `read` (what they asked for past the end counted as if it went on). The program
  // itself goes on with what the file held.
  virtual void shortFile(const std::string& name, const std::string& path, uint64_t size, uint64_t read) = 0;
};

}  // namespace platform
