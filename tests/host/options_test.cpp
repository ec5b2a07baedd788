// options_test.cpp -- grotto's options table: every row in --help, and every option
// that one host alone takes refused, naming it, by the other.
#include "host/session/options.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Parses `args` as grotto's command line.
bool Parse(std::vector<std::string> args, host::Options& o, std::string& error) {
  // The program's name takes the argv[0] place. `args` is a copy, so the caller's list stays as it
  // was.
  args.insert(args.begin(), "grotto");
  std::vector<char*> argv;
  // These pointers lead into the strings of `args`, so `args` must not grow or change between here
  // and the parse.
  for (std::string& a : args) argv.push_back(a.data());
  return host::ParseOptions(static_cast<int>(argv.size()), argv.data(), o, error);
}

// A value each row takes, by its kind (and for a pattern, by its name).
std::string SampleValue(const options::Option<host::Options>& row) {
  // A pattern has its own syntax per option, so a new Pattern row needs an entry here. Without one
  // the value comes back empty, and the test below stops and names the row.
  const std::map<std::string, std::string> patterns = {
      {"--press", "home@5+2"}, {"--screenshot", "5:a.png"}, {"--present", "surface"}, {"--set", "scale=2"}};
  switch (row.value) {
    case options::Value::None: return "";
    case options::Value::Text: return "a.y4m";
    case options::Value::Number: return "2";
    case options::Value::Size: return "640x480";
    case options::Value::Pattern: return patterns.count(row.name) ? patterns.at(row.name) : "";
  }
  return "";
}

// Walks the whole table, so a new row is covered without touching the test: first it must parse
// under each host it allows, then, if it belongs to one host only, the other must refuse it.
TEST(GrottoOptions, AnOptionOfOneHostIsRefusedByTheOtherNamingIt) {
  int refused = 0;
  for (const auto& row : host::OptionTable()) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args{row.name};
    if (row.value != options::Value::None) {
      args.push_back(SampleValue(row));
      ASSERT_FALSE(args.back().empty()) << "the test has no value for " << row.name;
    }
    // Taken where the row says.
    for (bool headless : {false, true}) {
      // A `where` of 0 names no host and is tried under both; otherwise a host whose bit is
      // missing is skipped.
      if (row.where != 0 && (row.where & (headless ? host::kHeadlessHost : host::kWindowHost)) == 0) continue;
      host::Options o;
      std::string error;
      std::vector<std::string> with = args;
      // The --headless row already holds the switch, so it isn't put in a second time.
      if (headless && std::string(row.name) != "--headless") with.insert(with.begin(), "--headless");
      // --video-size is tried together with a --video to apply to.
      if (std::string(row.name) == "--video-size") with.insert(with.end(), {"--video", "a.mp4"});
      EXPECT_TRUE(Parse(with, o, error)) << (headless ? "headless: " : "window: ") << error;
    }
    // The mask drops any other bits in `where`, so the comparisons below see the hosts alone. A
    // row with both hosts or neither has nobody to refuse it.
    const unsigned hosts = row.where & host::kEveryHost;
    if (hosts == host::kWindowHost || hosts == host::kHeadlessHost) {
      host::Options o;
      std::string error;
      if (hosts == host::kWindowHost) args.insert(args.begin(), "--headless");
      EXPECT_FALSE(Parse(args, o, error));
      EXPECT_EQ(error, std::string(row.name) +
                           (hosts == host::kWindowHost ? " is for the window, not --headless" : " needs --headless"));
      ++refused;
    }
  }
  // Without this the test would also pass if no row belonged to a single host.
  EXPECT_GT(refused, 0);
}

TEST(GrottoOptions, HelpListsEveryRowWithinEightyColumns) {
  const std::string help = host::Usage();
  for (const auto& row : host::OptionTable()) {
    // A row --x with placeholder N is looked for as "  --x N " right after a line break, so a
    // mention inside another row's text doesn't count.
    std::string head = std::string("  ") + row.name + (row.placeholder ? std::string(" ") + row.placeholder : "");
    EXPECT_NE(help.find("\n" + head + " "), std::string::npos) << head;
    std::string word = std::string("[") + row.name + (row.placeholder ? std::string(" ") + row.placeholder : "") + "]";
    // Checked both ways: rows with a host must appear in brackets, as "[--x N]", and rows whose
    // `where` is 0 must not.
    EXPECT_EQ(help.find(word) != std::string::npos, row.where != 0) << word << " in the synopsis";
  }
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

}  // namespace
