// headless.h -- the headless host: the program in virtual time on this thread alone,
// keys scripted at ticks, screenshots, sound and video recorded to files.
#pragma once

#include <string>

#include "host/options.h"

namespace host {

// Runs the program in `directory` and returns its exit status (or 3 when the machine
// faulted or the program did not end after Esc).
int RunHeadless(const Options& options, const std::string& directory);

}  // namespace host
