// isolated_grotto.h -- a copy of the grotto executable whose default data is a
// directory of the test's own, so that a file can be missing from every data directory.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>

#include "tests/support/platform_fixture.h"

namespace test {

// Copies `exe` to dir/bin/grotto; dir/bin/data, beside it, is its default data and
// gets the named files of the build's data (GROTTO_DATA_DIR). Returns the copy's path.
inline std::string IsolatedGrotto(const ScratchDirectory& dir, const std::string& exe,
                                  std::initializer_list<const char*> defaults = {}) {
  namespace fs = std::filesystem;
  const fs::path bin = fs::path(dir.path()) / "bin";
  fs::create_directories(bin / "data");
  fs::copy_file(exe, bin / "grotto", fs::copy_options::overwrite_existing);
  for (const char* name : defaults) {
    fs::copy_file(fs::path(GROTTO_DATA_DIR) / name, bin / "data" / name, fs::copy_options::overwrite_existing);
  }
  return (bin / "grotto").string();
}

}  // namespace test
