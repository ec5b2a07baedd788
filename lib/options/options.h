// options.h -- command lines as a table, shared by grotto and the data tools: each row
// is an option's name, the kind of value it takes, its help and where it applies; the
// parser, --help and the checks of where an option applies all read the same rows.
//
//   struct Settings { std::string out; bool quiet = false; };
//   constexpr options::Option<Settings> kTable[] = {
//       {"--out", options::Value::Text, "DIR", 0, "write into DIR (default: here)",
//        options::Store<&Settings::out>},
//       {"--quiet", options::Value::None, nullptr, 0, "say nothing", options::Set<&Settings::quiet>},
//   };
//   options::Parse(args, kTable, settings, help, error);
//   std::cout << options::Help(kTable);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace options {

// What an option's value looks like.
enum class Value {
  None,     // a switch: the option alone
  Text,     // any text but the empty one: a file or directory name
  Number,   // decimal digits (leading zeros are still decimal), a fraction where the help says
  Size,     // WxH, two decimal numbers
  Pattern,  // a syntax of its own, told in the help (KEY@T[+D], T:FILE)
};

template <typename Settings>
struct Option {
  const char* name;         // as written on the command line: "--scale"
  Value value;
  const char* placeholder;  // the value in --help ("N", "DIR"); nullptr for Value::None
  unsigned where;           // the caller's own bits (grotto: the hosts that take it); 0: anywhere
  const char* help;         // what it does, in sentences; --help wraps it
  // Stores the value (for Value::None: the empty text); false with `error` for a value
  // it refuses, which names the option and the value.
  bool (*take)(Settings& settings, const std::string& value, std::string& error);
  bool repeats = false;     // each time it is given adds one more (--press); any other
                            // option given twice keeps the last value
};

// A `take` that stores the value as given in the settings' member `Path` (a member of
// a member for two or more: Store<&Settings::import, &Import::floor>).
template <auto... Path, typename Settings>
bool Store(Settings& settings, const std::string& value, std::string&) {
  (settings .* ... .* Path) = value;
  return true;
}

// A `take` for a switch: sets the settings' member `Field`.
template <auto Field, typename Settings>
bool Set(Settings& settings, const std::string&, std::string&) {
  settings.*Field = true;
  return true;
}

// Walks `args` (without the program's name) in order: "--help" or "-h" sets `help`, an
// option of `table` (an array or a range of Option<Settings>) takes its value (the next argument, which must be there and not
// empty). Stops at the first fault, false with `error`: an unknown argument, a missing
// value, or the option's own reason for refusing its value. `given`, when not null,
// gets the rows of the options given, in order.
template <typename Settings, typename Table>
bool Parse(const std::vector<std::string>& args, const Table& table, Settings& settings,
           bool& help, std::string& error, std::vector<const Option<Settings>*>* given = nullptr) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      help = true;
      continue;
    }
    const Option<Settings>* o = nullptr;
    for (const Option<Settings>& row : table)
      if (a == row.name) o = &row;
    if (!o) {
      error = "unknown argument '" + a + "'";
      return false;
    }
    std::string value;
    if (o->value != Value::None) {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        error = a + " needs a value";
        return false;
      }
      value = args[++i];
    }
    if (!o->take(settings, value, error)) return false;
    if (given) given->push_back(o);
  }
  return true;
}

// `words` after `lead`, a space before each, wrapped to 80 columns, each line after the
// first indented by the width of `lead`; ends with a newline.
std::string WrapWords(const std::string& lead, const std::vector<std::string>& words);

// One option's lines in --help: the name and placeholder, then the help wrapped beside
// them from column 25 to 80 (below them when they are wider).
std::string HelpLines(const char* name, const char* placeholder, const std::string& help);

// Every option of `table` in --help's form, in the table's order.
template <typename Table>
std::string Help(const Table& table) {
  std::string out;
  for (const auto& o : table) out += HelpLines(o.name, o.placeholder, o.help);
  return out;
}

// "[--name PLACEHOLDER]" for each option of `table` whose `where` has a bit of `mask`
// (every option when `mask` is 0), after `lead`, wrapped as WrapWords does.
template <typename Table>
std::string Synopsis(const std::string& lead, const Table& table, unsigned mask) {
  std::vector<std::string> words;
  for (const auto& o : table) {
    if (mask != 0 && (o.where & mask) == 0) continue;
    std::string w = std::string("[") + o.name + (o.placeholder ? std::string(" ") + o.placeholder : "") + "]";
    if (o.repeats) w += "...";
    words.push_back(w);
  }
  return WrapWords(lead, words);
}

// A number written in decimal digits alone (leading zeros are still decimal), 0..max;
// false for anything else (a sign, a space, hex, a number above max).
bool ParseDecimal(const std::string& text, uint64_t max, uint64_t& value);

}  // namespace options
