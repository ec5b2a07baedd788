// capture.h -- the capture folder, where F12's screenshots and F9's recordings go.
#pragma once

#include <string>

namespace host {

// The path of `name` in the capture folder `dir` ("" or "." for the current directory),
// the folder made (with its parents) when it is not there; "" with `error` when it
// cannot be made or is no directory.
std::string CapturePath(const std::string& dir, const std::string& name, std::string& error);

}  // namespace host
