// executable.cpp -- the running executable's directory.
#include "lib/files/executable.h"

#include <filesystem>
#include <system_error>

namespace files {

std::string ExecutableDirectory() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

}  // namespace files
