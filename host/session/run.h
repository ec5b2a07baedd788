// run.h -- running the program's entry on the CPU thread.
#pragma once

namespace host {

// Calls ProgramEntry on this thread with the platform attached and returns the
// program's exit status (also when it ended through platform::Exit).
// pc::Stopped and pc::Fault pass through to the caller.
int RunProgram();

}  // namespace host
