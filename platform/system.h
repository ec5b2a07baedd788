// system.h -- the host's side of the platform: which machine the services drive,
// the program's current directory, where console text goes, and running the entry.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "machine/pc.h"

namespace platform {

// Where the program's console text goes (stdout unless the host says otherwise).
class ConsoleSink {
 public:
  virtual ~ConsoleSink() = default;
  virtual void write(const char* text, size_t length) = 0;
};

struct System {
  pc::Machine* machine = nullptr;
  std::string directory = ".";       // the program's current directory
  ConsoleSink* console = nullptr;    // nullptr: stdout
  // Told of every file the program opens: the name it asked for and the path opened.
  std::function<void(const std::string& name, const std::string& path)> fileOpened = nullptr;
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
