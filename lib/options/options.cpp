// options.cpp -- the text of --help from an options table, and the decimal numbers of
// command lines.
#include "lib/options/options.h"

#include <charconv>
#include <sstream>

namespace options {

namespace {

constexpr size_t kWidth = 80;       // --help's lines at most
constexpr size_t kHelpColumn = 25;  // where an option's help begins

}  // namespace

std::string HelpLines(const char* name, const char* placeholder, const std::string& help) {
  const std::string head = std::string("  ") + name + (placeholder ? std::string(" ") + placeholder : "");
  std::string out, line = head;
  if (head.size() + 2 > kHelpColumn) {  // too wide to share a line with the help
    out = head + "\n";
    line.clear();
  }
  bool words = false;  // on `line`
  std::istringstream in(help);
  for (std::string word; in >> word;) {
    if (words && line.size() + 1 + word.size() > kWidth) {
      out += line + "\n";
      line.clear();
      words = false;
    }
    if (!words) {
      line.resize(kHelpColumn, ' ');
      line += word;
      words = true;
    } else {
      line += " " + word;
    }
  }
  if (!line.empty()) out += line + "\n";
  return out;
}

std::string WrapWords(const std::string& lead, const std::vector<std::string>& words) {
  std::string out = lead;
  size_t width = lead.size();
  for (const std::string& w : words) {
    if (width > lead.size() && width + 1 + w.size() > kWidth) {
      out += '\n';
      out.append(lead.size(), ' ');
      width = lead.size();
    }
    out += ' ';
    out += w;
    width += 1 + w.size();
  }
  return out + "\n";
}

bool ParseDecimal(const std::string& text, uint64_t max, uint64_t& value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 10);
  if (ec != std::errc{} || end != text.data() + text.size() || v > max) return false;
  value = v;
  return true;
}

}  // namespace options
