// data_files.cpp -- the data path grotto gives the program, and its lines about it.
#include "host/session/data_files.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "lib/files/executable.h"

namespace host {

namespace fs = std::filesystem;

namespace {

// `path` without "." and ".." steps or a trailing slash.
std::string Tidy(const fs::path& path) {
  std::string s = path.lexically_normal().string();
  // Normalising keeps a trailing slash: "/opt/bin/../data/" becomes "/opt/data/" and then
  // "/opt/data". The size test spares the root "/".
  if (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

bool SameDirectory(const std::string& a, const std::string& b) {
  std::error_code ec;
  // A directory that does not exist gives an error and so false, which leaves it in the caller's
  // list.
  return fs::equivalent(a, b, ec);
}

}  // namespace

// Builds the search list afresh, in order of preference: --data or the current directory first,
// then the defaults. On failure the list is left empty.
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
  for (const std::string& base : DefaultDataDirectories(files::ExecutableDirectory(), XdgFromEnvironment())) {
    // Comparing with the front entry is enough, as the defaults have no repeats among themselves.
    // It asks the file system because "." and an absolute path can be one directory.
    if (directories_.empty() || !SameDirectory(directories_.front(), base)) directories_.push_back(base);
  }
  return true;
}

std::vector<std::string> DefaultDataDirectories(const std::string& exeDir, const XdgEnvironment& env) {
  std::error_code ec;
  // A data directory beside the executable is the sole default; the XDG directories are then not
  // consulted.
  if (!exeDir.empty() && fs::is_directory(fs::path(exeDir) / "data", ec)) return {Tidy(fs::path(exeDir) / "data")};
  std::vector<std::string> candidates;
  if (!exeDir.empty()) candidates.push_back(Tidy(fs::path(exeDir) / GROTTO_DATA_FROM_EXE));
  if (std::string home = DataHome(env); !home.empty()) candidates.push_back(Tidy(fs::path(home) / "grotto"));
  for (const std::string& dir : DataDirs(env)) candidates.push_back(Tidy(fs::path(dir) / "grotto"));
  std::vector<std::string> dirs;
  for (const std::string& c : candidates) {
    // Keeps the first of equal paths, so the search order survives. Tidy() has made spellings
    // comparable; whether the directories exist is not checked.
    if (std::find(dirs.begin(), dirs.end(), c) == dirs.end()) dirs.push_back(c);
  }
  return dirs;
}

platform::System DataFiles::system(pc::Machine* machine, platform::ConsoleSink* console) {
  // The result carries a pointer to this object, which must outlive it. Call choose() first, since
  // directories_ is handed over here.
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

void DataFiles::shortFile(const std::string& name, const std::string& path, uint64_t size, uint64_t read) {
  // Reports each name once, even if a later call brings another path or size.
  if (!short_.insert(name).second) return;
  std::fprintf(stderr, "grotto: %s: %s holds %llu bytes, fewer than the %llu the program read from it\n", name.c_str(),
               path.c_str(), static_cast<unsigned long long>(size), static_cast<unsigned long long>(read));
}

std::string ToolThatWrites(const std::string& name) {
  // Matches any extension after "scene1."; the other names must match exactly. An empty result
  // makes missing() leave out its hint.
  if (name.rfind("scene1.", 0) == 0) return "grotto-mkscene --out DIR";
  if (name == "little.fnt") return "grotto-mkfont --out DIR";
  if (name == "gtheme01.dm") return "grotto-mkmusic --out DIR";
  return "";
}

}  // namespace host
