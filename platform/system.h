// system.h -- the host's side of the platform: which machine the services drive,
// where the program's data files are looked up, where console text goes, and running
// the entry.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "machine/pc.h"
#include "platform/data_path.h"

namespace platform {

// Where the program's console text goes (stdout unless the host says otherwise).
class ConsoleSink {
 public:
  virtual ~ConsoleSink() = default;
  virtual void write(const char* text, size_t length) = 0;
};

struct System {
  pc::Machine* machine = nullptr;
  // Where FileOpen looks a name up, first to last (platform/data_path.h).
  std::vector<std::string> dataPath = {"."};
  ConsoleSink* console = nullptr;       // nullptr: stdout
  DataFileNotice* notice = nullptr;     // nullptr: nobody is told
};

// Selector of the program's code segment (what HandlerAddress returns).
inline constexpr uint16_t kProgramCodeSelector = 0x0170;
// The free DOS area that DPMI 0x0100 hands out, in paragraphs (segments).
inline constexpr uint16_t kDosFirstSegment = 0x1000;
inline constexpr uint16_t kDosEndSegment = 0x9F00;  // one past the last free paragraph

// Makes `system` the platform the services use, with fresh DOS and extended memory
// arenas. The DOS area can be narrowed for tests that need a particular address.
void Attach(const System& system, uint16_t dosFirst = kDosFirstSegment, uint16_t dosEnd = kDosEndSegment);
void Detach();

// Thrown by Exit and AbnormalTermination; whoever runs the entry catches it.
struct ProgramExit {
  int status;
};

}  // namespace platform
