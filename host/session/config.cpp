// config.cpp -- reading grotto.conf, --set and the command line's settings, and printing them.
#include "host/session/config.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "host/session/input_map.h"
#include "lib/files/output.h"

namespace host {

namespace {

constexpr const char* kBindPrefix = "key.";
constexpr const char* kNoKeys = "none";  // an action bound to no input

// What a key.ACTION line binds inputs to: each of the program's keys (by the bytes of its
// keypad key), and each of the host's commands.
struct ActionRow {
  const char* name;
  Target target;
  const char* help;
};
constexpr ScanCode Keypad(uint8_t make) { return ScanCode{make, false}; }
constexpr ActionRow kActions[] = {
    {"faster", {Keypad(0x47)}, "faster forward (Home)"},
    {"slower", {Keypad(0x4F)}, "faster backward (End)"},
    {"turn-left", {Keypad(0x53)}, "turn left (Del)"},
    {"turn-right", {Keypad(0x51)}, "turn right (PgDn)"},
    {"slide-left", {Keypad(0x52)}, "slide left (Ins)"},
    {"slide-right", {Keypad(0x49)}, "slide right (PgUp)"},
    {"rise", {Keypad(0x0C)}, "rise (minus)"},
    {"sink", {Keypad(0x0D)}, "sink (equals)"},
    {"quit", {Keypad(kQuitKey)}, "fade out and quit (Esc)"},
    {"pause", {{}, Command::Pause}, "pause, and go on"},
    {"volume-down", {{}, Command::VolumeDown}, "the window's volume down"},
    {"volume-up", {{}, Command::VolumeUp}, "the window's volume up"},
    {"mute", {{}, Command::Mute}, "mute, and sound again"},
    {"fullscreen", {{}, Command::Fullscreen}, "fullscreen on and off (Alt+Enter too)"},
    {"screenshot", {{}, Command::Screenshot}, "save the frame shown"},
    {"record", {{}, Command::Record}, "start and stop recording"},
};

// Returns null for an unknown name. take() refuses such keys, which is why apply() can dereference
// the result unchecked.
const ActionRow* ActionByName(const std::string& name) {
  for (const ActionRow& a : kActions) {
    if (name == a.name) return &a;
  }
  return nullptr;
}

// Whether `target` does `action`: gives its command, or sends the program's key (whichever
// of its twins' bytes: the program reads the make code).
bool Does(const Target& target, const ActionRow& action) {
  // A command action matches on the command alone. For a key action the input must carry no
  // command, and only the make code is compared, so 0x47 counts as faster with or without the 0xE0
  // prefix.
  if (action.target.command != Command::None) return target.command == action.target.command;
  return target.command == Command::None && target.key.make == action.target.key.make;
}

// "KeyW ArrowUp pad.a": input names separated by spaces, or "none"; false with `error`
// naming the word that names no input.
bool ParseInputs(const std::string& text, std::vector<Input>& inputs, std::string& error) {
  inputs.clear();
  // "none" succeeds with an empty list, which makes BindExactly() take the action away from every
  // named input.
  if (text == kNoKeys) return true;
  size_t at = 0;
  while ((at = text.find_first_not_of(" \t", at)) != std::string::npos) {
    const size_t end = text.find_first_of(" \t", at);
    const std::string word = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    std::optional<Input> input = InputByName(word);
    if (!input) {
      error = "'" + word + "' names no key (KeyW, ArrowUp, Numpad7 ...) and no gamepad input (pad.a, pad.lefty- ...)";
      return false;
    }
    inputs.push_back(*input);
    // After the last word this is npos, and searching from npos finds nothing, so the loop ends.
    at = end;
  }
  return true;
}

// Binds exactly `inputs` to `action` in `map`: each of them does it (a key that did it by
// default keeps the bytes it had, the others send the keypad key's), and every other input
// that did it stops: unbound, or bound to nothing where its own code would still do it (Home
// for faster, when Home is not listed).
void BindExactly(InputMap& map, const ActionRow& action, const std::vector<Input>& inputs) {
  static const InputMap defaults;
  // Walks all named inputs rather than just the listed ones, because those left out must lose the
  // action too.
  for (const Input& input : NamedInputs()) {
    if (std::find(inputs.begin(), inputs.end(), input) != inputs.end()) {
      const Target given = defaults.targetOf(input);
      map.bind(input, Does(given, action) ? given : action.target);
    } else if (Does(map.targetOf(input), action)) {
      map.unbind(input);
      if (Does(map.targetOf(input), action)) map.bind(input, Target{});
    }
  }
}

// The inputs that do `action` in `map`, by name, or "none".
std::string InputsText(const InputMap& map, const ActionRow& action) {
  std::string text;
  for (const Input& input : NamedInputs()) {
    if (Does(map.targetOf(input), action)) text += (text.empty() ? "" : " ") + InputName(input);
  }
  return text.empty() ? kNoKeys : text;
}
constexpr uint64_t kMaxConfigBytes = 1 << 20;  // a config file larger than this is no config file

// Finds a key's row by skipping the two dashes of the option's name. Options not marked kInConfig
// are passed over, so a file naming one gets the unknown-key treatment.
const options::Option<Options>* RowOf(const std::string& key) {
  for (const options::Option<Options>& row : OptionTable()) {
    if ((row.where & kInConfig) != 0 && key == row.name + 2) return &row;
  }
  return nullptr;
}

// Strips '\r' as well, so lines ending in CR LF read the same as those ending in LF.
std::string Trim(const std::string& s) {
  size_t begin = s.find_first_not_of(" \t\r");
  // Without this return, substr() would throw for a blank string, since npos lies past its end.
  if (begin == std::string::npos) return "";
  return s.substr(begin, s.find_last_not_of(" \t\r") - begin + 1);
}

// A folder's "~/..." under $HOME.
std::string UnderHome(const std::string& value) {
  const char* home = std::getenv("HOME");
  if (value.rfind("~/", 0) != 0 || !home || !*home) return value;
  // Dropping only the tilde keeps the slash: with HOME=/h, "~/pics" becomes "/h/pics".
  return std::string(home) + value.substr(1);
}

// `text` as comment lines ("# ...") of at most 80 columns.
std::string Comment(const std::string& text) {
  std::string out, line = "#";
  size_t at = 0;
  while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
    size_t end = text.find(' ', at);
    const std::string word = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // The 1 added is the space before the word: a 70-column line takes a 9-letter word (80) but
    // wraps before a 10-letter one (81). The size() > 1 test stops a very long word from leaving a
    // bare "#" line ahead of it; such a word gets a line to itself, however wide.
    if (line.size() > 1 && line.size() + 1 + word.size() > 80) {
      out += line + "\n";
      line = "#";
    }
    line += " " + word;
    at = end;
  }
  return out + line + "\n";
}

}  // namespace

std::string ConfigPath(const Options& commandLine, const XdgEnvironment& env) {
  // Returned without checking that it exists, so a mistyped --config fails in readFile() instead
  // of quietly giving the defaults.
  if (!commandLine.config.empty()) return commandLine.config;
  if (commandLine.headless) return "";
  const std::string home = ConfigHome(env);
  if (home.empty()) return "";
  const std::string path = home + "/grotto/grotto.conf";
  std::error_code ec;
  // The error_code overload returns false instead of throwing, so a default file that cannot be
  // examined counts as absent.
  return std::filesystem::exists(path, ec) ? path : "";
}

// On failure entries_ is left as it was. `unknown` separates a key nobody knows, which readText()
// turns into a warning, from a refused value, which stops the reading.
bool Config::take(const std::string& key, const std::string& given, bool& unknown, std::string& error) {
  unknown = false;
  std::string value = given;
  if (key.rfind(kBindPrefix, 0) == 0) {
    // 4 is the length of kBindPrefix; apply() cuts the name the same way.
    const std::string name = key.substr(4);
    std::vector<Input> inputs;
    if (!ActionByName(name)) {
      unknown = true;
      error = "unknown action '" + name + "' (the actions: " + [] {
        std::string names;
        for (const ActionRow& a : kActions) names += (names.empty() ? "" : ", ") + std::string(a.name);
        return names;
      }() + ")";
      return false;
    }
    if (!ParseInputs(value, inputs, error)) {
      error = key + ": " + error;
      return false;
    }
  } else if (const options::Option<Options>* row = RowOf(key)) {
    // The row parses into a throwaway Options, so the value is checked here without taking effect.
    // apply() runs the same parse again on the real one.
    Options scratch;
    if (row->value == options::Value::None) {
      if (value != "yes" && value != "no") {
        error = key + " wants yes or no, not '" + value + "'";
        return false;
      }
    } else {
      // Expanded before it is stored, so apply() and print() both see the full path.
      if (row->placeholder && std::string(row->placeholder) == "DIR") value = UnderHome(value);
      if (!row->take(scratch, value, error)) return false;
    }
  } else {
    unknown = true;
    error = "unknown key '" + key + "'";
    return false;
  }
  // The old entry is erased and the new one appended, not overwritten in place, because position
  // matters to bindings. If key.faster and key.slower both list KeyW, the one given last must be
  // applied last to get it.
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->key == key) {
      entries_.erase(it);
      break;
    }
  }
  entries_.push_back({key, value});
  return true;
}

bool Config::readText(const std::string& name, const std::string& text, std::vector<std::string>& warnings,
                      std::string& error) {
  size_t at = 0;
  // `at` may equal the size: "a\n" yields the line "a" and then an empty one, which is skipped.
  // The step past the end then stops the loop.
  for (int number = 1; at <= text.size(); ++number) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    const std::string place = name + ":" + std::to_string(number) + ": ";
    // The comment is cut off before the '=' is looked for, so neither a key nor a value can
    // contain '#'.
    line = Trim(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    const size_t eq = line.find('=');
    const std::string key = eq == std::string::npos ? "" : Trim(line.substr(0, eq));
    // A line without '=' also arrives here with an empty key, so eq is a real position in the code
    // below.
    if (key.empty() || key.find_first_of(" \t") != std::string::npos) {
      error = place + "expected 'key = value', not '" + line + "'";
      return false;
    }
    const std::string value = Trim(line.substr(eq + 1));
    if (value.empty()) {
      error = place + key + " has no value";
      return false;
    }
    bool unknown = false;
    std::string why;
    if (!take(key, value, unknown, why)) {
      if (!unknown) {
        error = place + why;
        return false;
      }
      warnings.push_back(place + why + ", ignored");
    }
  }
  return true;
}

bool Config::readFile(const std::string& path, std::vector<std::string>& warnings, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!files::ReadRegularFile(path, bytes, error, kMaxConfigBytes)) return false;
  return readText(path, std::string(bytes.begin(), bytes.end()), warnings, error);
}

bool Config::set(const std::string& assignment, std::string& error) {
  const size_t eq = assignment.find('=');
  const std::string key = Trim(assignment.substr(0, eq)), value = Trim(assignment.substr(eq + 1));
  if (value.empty()) {
    error = "--set " + assignment + ": " + key + " has no value";
    return false;
  }
  bool unknown = false;
  if (!take(key, value, unknown, error)) {
    error = "--set " + assignment + ": " + error;
    return false;
  }
  return true;
}

void Config::takeCommandLine(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const options::Option<Options>* row = nullptr;
    for (const options::Option<Options>& r : OptionTable()) {
      if (argv[i] == std::string(r.name)) row = &r;
    }
    if (!row) continue;
    std::string value = "yes";
    if (row->value != options::Value::None) {
      if (i + 1 >= argc) return;
      // The value is consumed even when the option is not a config key, so that a value spelled
      // like an option is not taken for one on the next turn.
      value = argv[++i];
    }
    bool unknown = false;
    std::string error;
    if ((row->where & kInConfig) != 0) take(row->name + 2, value, unknown, error);  // checked by the parser
  }
}

void Config::apply(Options& o) const {
  // The bindings are moved out here and put back only at the end, so o.bindings must not be relied
  // on while the loop runs.
  InputMap map(std::move(o.bindings));
  for (const Entry& e : entries_) {
    std::string error;
    if (e.key.rfind(kBindPrefix, 0) == 0) {
      std::vector<Input> inputs;
      // The error is ignored because take() has already parsed this same text successfully.
      ParseInputs(e.value, inputs, error);
      BindExactly(map, *ActionByName(e.key.substr(4)), inputs);
    } else if (const options::Option<Options>* row = RowOf(e.key)) {
      // A switch set to "no" does nothing here and leaves the default. It still cancels an earlier
      // "yes": with fullscreen = yes in the file and --set fullscreen=no, only the "no" entry
      // remains.
      if (row->value != options::Value::None || e.value == "yes") row->take(o, e.value, error);
    }
  }
  o.bindings = map.bindings();
}

std::string Config::print(const std::string& source) const {
  Options in;
  apply(in);
  auto valueOf = [&](const std::string& key) -> const std::string* {
    for (const Entry& e : entries_) {
      if (e.key == key) return &e.value;
    }
    return nullptr;
  };
  std::string text = "# grotto.conf -- grotto's settings";
  text += source.empty() ? " (the defaults, and the command line's)\n" : " (read from " + source + ")\n";
  text += "# key = value lines; a key not set (a comment here) keeps its default. Command-line\n"
          "# options win over these; --print-config prints what is in force.\n";
  for (const options::Option<Options>& row : OptionTable()) {
    if ((row.where & kInConfig) == 0) continue;
    const std::string key = row.name + 2;
    text += "\n" + Comment(row.help);
    const std::string* value = valueOf(key);
    if (row.value == options::Value::None) {
      text += key + " = " + (value && *value == "yes" ? "yes" : "no") + "\n";
    } else if (value) {
      text += key + " = " + *value + "\n";
    } else {
      // Commented out, so that reading the printed text back as a config file leaves this key
      // unset.
      text += "# " + key + " = " + row.placeholder + "\n";
    }
  }
  text += "\n# Bindings: each action and every input that does it, or none. Keys are named as a\n"
          "# browser names them (KeyW, Digit1, F11, ArrowUp, Home, Numpad7, Minus, Space ...),\n"
          "# a gamepad's buttons pad.a, pad.b, pad.x, pad.y, pad.back, pad.guide, pad.start,\n"
          "# pad.leftstick, pad.rightstick, pad.leftshoulder, pad.rightshoulder, pad.dpup,\n"
          "# pad.dpdown, pad.dpleft, pad.dpright, its sticks' directions pad.leftx- (left),\n"
          "# pad.leftx+, pad.lefty- (up), pad.lefty+, pad.rightx-, pad.rightx+, pad.righty-,\n"
          "# pad.righty+ and its triggers pad.lefttrigger, pad.righttrigger. A key bound to\n"
          "# nothing sends its own code, as the PC's keyboard would.\n";
  const InputMap map(in.bindings);
  for (const ActionRow& a : kActions) {
    // The trailing help does no harm when this is read back, since readText() cuts each line at
    // '#'.
    text += "key." + std::string(a.name) + " = " + InputsText(map, a) + "  # " + a.help + "\n";
  }
  return text;
}

bool SettleOptions(int argc, char** argv, const Options& commandLine, Config& config, std::string& source,
                   Options& options, std::string& error) {
  source = ConfigPath(commandLine, XdgFromEnvironment());
  std::vector<std::string> warnings;
  if (!source.empty() && !config.readFile(source, warnings, error)) return false;
  for (const std::string& w : warnings) std::fprintf(stderr, "grotto: %s\n", w.c_str());
  for (const std::string& s : commandLine.sets) {
    if (!config.set(s, error)) return false;
  }
  // Recorded in the config as well as parsed below, so that config.print() shows the command
  // line's values as in force.
  config.takeCommandLine(argc, argv);
  config.apply(options);
  // This second parse of the same arguments runs over the settled options; the first went into
  // commandLine, which was needed to find the file and the --set list.
  return ParseOptions(argc, argv, options, error);  // the command line's options over it
}

}  // namespace host
