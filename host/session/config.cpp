// config.cpp -- reading grotto.conf, --set and the command line's settings, and printing them.
#include "host/session/config.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "lib/files/output.h"

namespace host {

namespace {

constexpr const char* kBindPrefix = "key.";
constexpr const char* kNoKeys = "none";  // an action bound to no key
constexpr uint64_t kMaxConfigBytes = 1 << 20;  // a config file larger than this is no config file

const options::Option<Options>* RowOf(const std::string& key) {
  for (const options::Option<Options>& row : OptionTable()) {
    if ((row.where & kInConfig) != 0 && key == row.name + 2) return &row;
  }
  return nullptr;
}

std::string Trim(const std::string& s) {
  size_t begin = s.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return "";
  return s.substr(begin, s.find_last_not_of(" \t\r") - begin + 1);
}

// A folder's "~/..." under $HOME.
std::string UnderHome(const std::string& value) {
  const char* home = std::getenv("HOME");
  if (value.rfind("~/", 0) != 0 || !home || !*home) return value;
  return std::string(home) + value.substr(1);
}

std::string KeyListText(const std::vector<SDL_Scancode>& keys) {
  std::string text;
  for (SDL_Scancode k : keys) text += (text.empty() ? "" : " ") + std::string(KeyName(k));
  return text.empty() ? kNoKeys : text;
}

// `text` as comment lines ("# ...") of at most 80 columns.
std::string Comment(const std::string& text) {
  std::string out, line = "#";
  size_t at = 0;
  while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
    size_t end = text.find(' ', at);
    const std::string word = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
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
  if (!commandLine.config.empty()) return commandLine.config;
  if (commandLine.headless) return "";
  const std::string home = ConfigHome(env);
  if (home.empty()) return "";
  const std::string path = home + "/grotto/grotto.conf";
  std::error_code ec;
  return std::filesystem::exists(path, ec) ? path : "";
}

bool Config::take(const std::string& key, const std::string& given, bool& unknown, std::string& error) {
  unknown = false;
  std::string value = given;
  if (key.rfind(kBindPrefix, 0) == 0) {
    const std::string name = key.substr(4);
    std::vector<SDL_Scancode> keys;
    if (!ActionByName(name)) {
      unknown = true;
      error = "unknown action '" + name + "' (the actions: " + [] {
        std::string names;
        for (const ActionInfo& a : Actions()) names += (names.empty() ? "" : ", ") + std::string(a.name);
        return names;
      }() + ")";
      return false;
    }
    if (value != kNoKeys && !ParseKeyList(value, keys, error)) {
      error = key + ": " + error;
      return false;
    }
  } else if (const options::Option<Options>* row = RowOf(key)) {
    Options scratch;
    if (row->value == options::Value::None) {
      if (value != "yes" && value != "no") {
        error = key + " wants yes or no, not '" + value + "'";
        return false;
      }
    } else {
      if (row->placeholder && std::string(row->placeholder) == "DIR") value = UnderHome(value);
      if (!row->take(scratch, value, error)) return false;
    }
  } else {
    unknown = true;
    error = "unknown key '" + key + "'";
    return false;
  }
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
  for (int number = 1; at <= text.size(); ++number) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    const std::string place = name + ":" + std::to_string(number) + ": ";
    line = Trim(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    const size_t eq = line.find('=');
    const std::string key = eq == std::string::npos ? "" : Trim(line.substr(0, eq));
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
      value = argv[++i];
    }
    bool unknown = false;
    std::string error;
    if ((row->where & kInConfig) != 0) take(row->name + 2, value, unknown, error);  // checked by the parser
  }
}

void Config::apply(Options& o) const {
  for (const Entry& e : entries_) {
    std::string error;
    if (e.key.rfind(kBindPrefix, 0) == 0) {
      std::vector<SDL_Scancode> keys;
      if (e.value != kNoKeys) ParseKeyList(e.value, keys, error);
      o.bindings.bind(*ActionByName(e.key.substr(4)), keys);
    } else if (const options::Option<Options>* row = RowOf(e.key)) {
      if (row->value != options::Value::None || e.value == "yes") row->take(o, e.value, error);
    }
  }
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
      text += "# " + key + " = " + row.placeholder + "\n";
    }
  }
  text += "\n# Keys: each action and the keys bound to it, or none (names as a browser gives them:\n"
          "# KeyW, Digit1, F11, ArrowUp, Home, Numpad7, Minus, Space ...). A key bound to nothing\n"
          "# sends its own code, as the PC's keyboard would.\n";
  for (const ActionInfo& a : Actions()) {
    text += "key." + std::string(a.name) + " = " + KeyListText(in.bindings.keysOf(a.action)) + "  # " + a.help + "\n";
  }
  return text;
}

}  // namespace host
