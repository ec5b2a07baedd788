// options.cpp -- the shared "--name VALUE" command-line walk of the data tools.
#include "lib/options/options.h"

namespace tools {

ValueOption StringOption(const char* name, std::string& target) {
  return {name, [&target](const std::string& value, std::string&) {
            target = value;
            return true;
          }};
}

bool ParseOptions(const std::vector<std::string>& args, const std::vector<ValueOption>& options, bool& help,
                  std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      help = true;
      continue;
    }
    const ValueOption* option = nullptr;
    for (const ValueOption& o : options)
      if (a == o.name) option = &o;
    if (!option) {
      error = "unknown argument '" + a + "'";
      return false;
    }
    if (i + 1 >= args.size() || args[i + 1].empty()) {
      error = a + " wants a value";
      return false;
    }
    if (!option->take(args[++i], error)) return false;
  }
  return true;
}

}  // namespace tools
