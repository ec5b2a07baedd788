// devices.h -- a device that refuses every write, for tests of what a failed write to a
// device leaves behind.
#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

namespace test {

// A device that fails every write with ENOSPC: a twin of /dev/full made in `dir` when
// device nodes may be made here (as root), else /dev/full itself, which a user who may
// not make nodes may not remove either. Empty when neither is safe to use.
inline std::string FullDevice(const std::string& dir) {
  std::string twin = dir + "/full";
  if (::mknod(twin.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) return twin;
  if (::geteuid() != 0) return "/dev/full";
  return "";
}

inline bool IsCharDevice(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

}  // namespace test
