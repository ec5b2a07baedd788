// headless.h -- the headless host: the program in virtual time on this thread alone,
// keys scripted at ticks, screenshots, sound and video recorded to files.
#pragma once

#include <string>

#include "host/session/data_files.h"
#include "host/session/options.h"

namespace host {

// Runs the program on the data `files` and returns its exit status, or 2 when a
// recording asked for could not be made (a --wav that could pass 4 GiB is refused
// before the run), or 3 when the machine faulted or the program did not end after Esc.
int RunHeadless(const Options& options, DataFiles& files);

}  // namespace host
