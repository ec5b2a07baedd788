// options.h -- the command line the data tools share: "--name VALUE" options and --help.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tools {

// An option that takes the argument after it as its value. `take` stores the value;
// false with a message for a value it refuses.
struct ValueOption {
  const char* name;
  std::function<bool(const std::string& value, std::string& error)> take;
};

// An option whose value is stored as given.
ValueOption StringOption(const char* name, std::string& target);

// Walks `args` (without the program name) in order: "--help" or "-h" sets `help`, a
// name in `options` takes the next argument, which must be there and not empty. Stops
// at the first fault, false with a message: an unknown argument, a missing value, or
// the option's own reason for refusing its value.
bool ParseOptions(const std::vector<std::string>& args, const std::vector<ValueOption>& options, bool& help,
                  std::string& error);

}  // namespace tools
