// options_test.cpp -- the options table's parser, --help lines and synopsis, and the
// command line's decimal numbers.
#include "lib/options/options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Exercises the options library through a small table of three options whose entries write into a
// plain settings struct. The parsing tests pass argument lists through that table and check the
// stored values, the matched entries and the error text. The synopsis test prints the same table
// filtered by mask, while the help, word wrapping and decimal number tests call their functions
// directly. Each test builds its own state, so the tests share only the constant table.
struct Settings {
  std::string out, name;
  bool quiet = false;
  std::vector<std::string> adds;
  bool help = false;
};

// Returning false makes the whole parse fail, with the text left in error as its message. Accepted
// values are appended, so a repeated --add accumulates where a repeated --out overwrites.
bool TakeAdd(Settings& s, const std::string& v, std::string& error) {
  if (v == "bad") {
    error = "--add refuses 'bad'";
    return false;
  }
  s.adds.push_back(v);
  return true;
}

// Masks are bits that can be combined: --add carries both and so appears in the synopsis for
// either one.
constexpr unsigned kA = 1, kB = 2;
// Order matters here: the tests refer to entries by index, and the expected synopsis lists options
// in this order.
constexpr options::Option<Settings> kTable[] = {
    {"--out", options::Value::Text, "DIR", kA, "write into DIR", options::Store<&Settings::out>},
    {"--quiet", options::Value::None, nullptr, kB, "say nothing", options::Set<&Settings::quiet>},
    {"--add", options::Value::Pattern, "X", kA | kB, "add X", TakeAdd, true},
};

TEST(OptionsTable, ParseWalksTheTableInOrder) {
  Settings s;
  std::string error;
  std::vector<const options::Option<Settings>*> given;
  // The arguments hold six options but only five are recorded in given: -h is not in the table and
  // just sets s.help. The record follows the command line, repeats included: add, out, quiet, add,
  // out.
  ASSERT_TRUE(options::Parse({"--add", "1", "--out", "a", "--quiet", "--add", "2", "-h", "--out", "b"}, kTable, s,
                             s.help, error, &given))
      << error;
  EXPECT_EQ(s.out, "b") << "an option given twice keeps the last value";
  EXPECT_TRUE(s.quiet);
  EXPECT_TRUE(s.help);
  EXPECT_EQ(s.adds, (std::vector<std::string>{"1", "2"}));
  ASSERT_EQ(given.size(), 5u);
  // Entries are compared by address, so given must point into kTable itself and not at copies.
  EXPECT_EQ(given[0], &kTable[2]);
  EXPECT_EQ(given[2], &kTable[1]);
  EXPECT_EQ(given[4], &kTable[0]);
}

TEST(OptionsTable, ParseStopsAtTheFirstFaultAndNamesIt) {
  struct Case {
    std::vector<std::string> args;
    // Where a case ends in --nope, that unknown argument must not be reported, because parsing has
    // already stopped at the earlier fault. An empty value counts as a missing one.
    const char* error;
  } cases[] = {
      {{"--outt", "a"}, "unknown argument '--outt'"},
      {{"out"}, "unknown argument 'out'"},
      {{"--out"}, "--out needs a value"},
      {{"--out", ""}, "--out needs a value"},
      {{"--quiet", "--out", "", "--nope"}, "--out needs a value"},
      {{"--add", "bad", "--nope"}, "--add refuses 'bad'"},
      {{"--quiet", "yes"}, "unknown argument 'yes'"},  // a switch takes no value
  };
  for (const Case& c : cases) {
    Settings s;
    std::string error;
    EXPECT_FALSE(options::Parse(c.args, kTable, s, s.help, error)) << c.args[0];
    EXPECT_EQ(error, c.error) << c.args[0];
  }
}

TEST(OptionsTable, HelpLinesWrapBesideTheNameWithinEightyColumns) {
  const std::string words =
      "one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen sixteen seventeen";
  struct Case {
    const char* name;
    const char* placeholder;
    const char* head;  // what comes before the help on the first line
    bool ownLine;      // the head is too wide to share a line with the help
  } cases[] = {
      {"--out", "DIR", "  --out DIR              ", false},
      {"--quiet", nullptr, "  --quiet                ", false},
      {"--a-rather-long-name", "VALUE", "  --a-rather-long-name VALUE", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream text(options::HelpLines(c.name, c.placeholder, words));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    // At least two lines proves that the text really wrapped, and makes lines[0] valid below.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, std::string(c.head).size()), c.head);
    if (c.ownLine) {
      EXPECT_EQ(lines[0], c.head);
    }
    std::string said;
    // Help text starts at column 25. "  --out DIR" takes 11 columns and is padded by 14, but the
    // long name with VALUE takes 28, so its help begins on the next line.
    for (size_t i = c.ownLine ? 1 : 0; i < lines.size(); ++i) {
      EXPECT_LE(lines[i].size(), 80u) << lines[i];
      if (i > 0) {
        EXPECT_EQ(lines[i].substr(0, 25), std::string(25, ' ')) << lines[i];
      }
      if (!said.empty()) said += ' ';
      said += lines[i].substr(25);
    }
    EXPECT_EQ(said, words) << "every word, in order";
  }
}

TEST(OptionsTable, SynopsisListsTheOptionsOfItsMask) {
  EXPECT_EQ(options::Synopsis("usage: t", kTable, kA), "usage: t [--out DIR] [--add X]...\n");
  EXPECT_EQ(options::Synopsis("usage: t", kTable, kB), "usage: t [--quiet] [--add X]...\n");
  // A mask of 0 selects the whole table, not nothing.
  EXPECT_EQ(options::Synopsis("usage: t", kTable, 0), "usage: t [--out DIR] [--quiet] [--add X]...\n");
  // A full line is 8 + 8 * 9 = 80 columns, exactly the limit, and the fourth line holds the
  // remaining six words.
  std::vector<std::string> many(30, "[--word]");
  std::istringstream lines(options::WrapWords("usage: t", many));
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    EXPECT_LE(line.size(), 80u);
    EXPECT_EQ(line.substr(0, 9), count == 0 ? "usage: t " : "         ") << line;
    ++count;
  }
  EXPECT_EQ(count, 4);  // 30 words of 9 columns, 8 a line after the lead's 8
}

TEST(OptionsTable, NumbersAreDecimalAndWithinTheirLimit) {
  struct Case {
    const char* text;
    uint64_t max;
    bool ok;
    uint64_t value;
  } cases[] = {
      {"0", 10, true, 0},       {"010", 10, true, 10},  {"11", 10, false, 0},
      {"", 10, false, 0},       {"0x1", 10, false, 0},  {"-1", 10, false, 0},
      {"+1", 10, false, 0},     {" 1", 10, false, 0},   {"1 ", 10, false, 0},
      {"18446744073709551615", UINT64_MAX, true, UINT64_MAX},
      {"18446744073709551616", UINT64_MAX, false, 0},
  };
  for (const Case& c : cases) {
    uint64_t v = 0;
    EXPECT_EQ(options::ParseDecimal(c.text, c.max, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

}  // namespace
