// info_fuzz.cpp -- the music tool's --info on any bytes: it reports on every file, and
// calls clean only a module whose parse is clean.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "tools/mkmusic/info.h"
#include "tools/mkmusic/module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  std::ostringstream out;
  const bool clean = mkmusic::DescribeModule("fuzz.dm", bytes, out);
  const std::string report = out.str();
  fuzz::Expect(report.rfind("fuzz.dm: ", 0) == 0, "a report that does not start with the file's name");
  if (!clean) {
    fuzz::Expect(report.find("grotto would read outside the module's data") != std::string::npos,
                 "a module found at fault without saying so");
    return 0;
  }
  fuzz::Expect(report.find("grotto reads nothing outside the module's data\n") != std::string::npos,
               "a clean module without saying so");
  mkmusic::Module module;
  size_t consumed = 0;
  std::string error;
  fuzz::Expect(mkmusic::ParseModule(bytes, module, consumed, error), "a clean module that does not parse");
  return 0;
}
