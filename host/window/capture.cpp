// capture.cpp -- making the capture folder and naming files in it.
#include "host/window/capture.h"

#include <filesystem>
#include <system_error>

namespace host {

std::string CapturePath(const std::string& dir, const std::string& name, std::string& error) {
  if (dir.empty() || dir == ".") return name;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir, ec)) {
    error = "the capture folder " + dir + ": " + (ec ? ec.message() : "not a directory");
    return "";
  }
  return (std::filesystem::path(dir) / name).string();
}

}  // namespace host
