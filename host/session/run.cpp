// run.cpp -- the CPU thread's way into the program: its entry, and how it ends.
#include "host/session/run.h"

#include "platform/program.h"
#include "platform/system.h"

namespace host {

int RunProgram() {
  try {
    return ProgramEntry();
  } catch (const platform::ProgramExit& e) {
    return e.status;
  }
}

}  // namespace host
