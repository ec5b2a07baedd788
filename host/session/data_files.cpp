// data_files.cpp -- the data path grotto gives the program, and its lines about it.
#include "host/session/data_files.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace host {

namespace fs = std::filesystem;

namespace {

// The build's data: beside the executable, where the build puts both, else where the
// build was configured to put it.
std::string DefaultDataDirectory() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && fs::is_directory(exe.parent_path() / "data", ec)) return (exe.parent_path() / "data").string();
  return GROTTO_DATA_DIR;
}

bool SameDirectory(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

}  // namespace

bool DataFiles::choose(const Options& o, std::string& error) {
  verbose_ = o.verbose;
  directories_.clear();
  std::error_code ec;
  if (!o.data.empty()) {
    if (!fs::is_directory(o.data, ec)) {
      error = "--data " + o.data + ": not a directory";
      return false;
    }
    directories_.push_back(o.data);
  } else if (fs::exists("scene1.rgb", ec)) {
    directories_.push_back(".");
  }
  const std::string base = DefaultDataDirectory();
  if (directories_.empty() || !SameDirectory(directories_.front(), base)) directories_.push_back(base);
  return true;
}

platform::System DataFiles::system(pc::Machine* machine, platform::ConsoleSink* console) {
  return {machine, directories_, console, this};
}

void DataFiles::opened(const std::string& name, const std::string& path) {
  if (verbose_) std::fprintf(stderr, "grotto: %s: %s\n", name.c_str(), path.c_str());
  if (onOpened) onOpened(name, path);
}

void DataFiles::notRegular(const std::string& name, const std::string& path) {
  std::fprintf(stderr, "grotto: %s: %s is not a regular file, so it is not read\n", name.c_str(), path.c_str());
}

void DataFiles::missing(const std::string& name, const std::vector<std::string>& searched) {
  std::string dirs;
  for (const std::string& d : searched) dirs += (dirs.empty() ? "" : ", ") + d;
  std::string tool = ToolThatWrites(name);
  std::fprintf(stderr, "grotto: %s is in none of the data directories (%s)%s%s\n", name.c_str(), dirs.c_str(),
               tool.empty() ? "" : "; ", tool.empty() ? "" : (tool + " writes it").c_str());
}

std::string ToolThatWrites(const std::string& name) {
  if (name.rfind("scene1.", 0) == 0) return "grotto-mkscene --out DIR";
  if (name == "little.fnt") return "grotto-mkfont --out DIR";
  if (name == "gtheme01.dm") return "grotto-mkmusic --out DIR";
  return "";
}

}  // namespace host
