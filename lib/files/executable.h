// executable.h -- where the running program's own file lies, for what it finds beside it.
#pragma once

#include <string>

namespace files {

// The directory of the running executable, links resolved (from /proc/self/exe), or ""
// when the system does not say.
std::string ExecutableDirectory();

}  // namespace files
