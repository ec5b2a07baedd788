// data_files_test.cpp -- where the default data is looked for: beside a build's
// executable, else under an installed one's prefix and the XDG data directories.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "host/session/data_files.h"
#include "host/session/xdg.h"
#include "tests/support/platform_fixture.h"

namespace {

TEST(DefaultData, BesideTheBuildsExecutableAndNowhereElse) {
  test::ScratchDirectory dir;
  // The directory has to exist on disk: the next test names an executable directory with no data
  // beside it and gets the installed list instead.
  std::filesystem::create_directory(dir.file("data"));
  // The fields are home, data home, data directories and config home, in that order. Both data
  // variables are absolute, so they would show up in the result if the build's own data did not
  // rule them out.
  host::XdgEnvironment env{"/home/u", "/home/u/data", "/opt/share", ""};
  EXPECT_EQ(host::DefaultDataDirectories(dir.path(), env), std::vector<std::string>{dir.file("data")});
}

TEST(DefaultData, InstalledUnderThePrefixThenTheXdgDirectoriesInOrder) {
  test::ScratchDirectory dir;
  const std::string exeDir = dir.file("bin");
  // lexically_normal works on the text alone, so bin need not exist. The paths are compared as
  // strings, so both sides must be folded to the same spelling.
  const std::string prefixData =
      (std::filesystem::path(exeDir) / GROTTO_DATA_FROM_EXE).lexically_normal().string();
  struct Case {
    const char* name;
    host::XdgEnvironment env;
    std::vector<std::string> after;  // what follows the prefix's data
  };
  // Lists split at colons and keep only absolute entries: "rel:/a::other" gives rel, /a, an empty
  // entry and other, and just /a survives. In the last case "/a/" matches "/a" despite its slash,
  // and the data home's earlier place is kept.
  const Case cases[] = {
      {"nothing set: the defaults", {"/home/u", "", "", ""},
       {"/home/u/.local/share/grotto", "/usr/local/share/grotto", "/usr/share/grotto"}},
      {"both set", {"/home/u", "/data/home", "/a:/b/", ""}, {"/data/home/grotto", "/a/grotto", "/b/grotto"}},
      {"relative paths are ignored", {"/home/u", "here", "rel:/a::other", ""},
       {"/home/u/.local/share/grotto", "/a/grotto"}},
      {"only relative data directories: the defaults", {"/home/u", "", "x:y", ""},
       {"/home/u/.local/share/grotto", "/usr/local/share/grotto", "/usr/share/grotto"}},
      {"no home at all", {"", "", "/a", ""}, {"/a/grotto"}},
      {"each directory once", {"/home/u", "/a", "/a:/b:/a/", ""}, {"/a/grotto", "/b/grotto"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> expected{prefixData};
    expected.insert(expected.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(host::DefaultDataDirectories(exeDir, c.env), expected);
  }
}

// A prefix that is also one of the XDG data directories (/usr/games under /usr) is
// searched once, in the prefix's place.
TEST(DefaultData, APrefixAmongTheXdgDirectoriesComesOnce) {
  host::XdgEnvironment env{"/home/u", "", "/usr/share", ""};
  const std::string prefixData = (std::filesystem::path("/usr/games") / GROTTO_DATA_FROM_EXE).lexically_normal();
  std::vector<std::string> dirs = host::DefaultDataDirectories("/usr/games", env);
  EXPECT_EQ(std::count(dirs.begin(), dirs.end(), "/usr/share/grotto"), 1);
  // The count alone would also pass if the later copy were the one kept; this pins the prefix's
  // place, ahead of the home directory.
  EXPECT_EQ(dirs.front(), prefixData);
}

TEST(Xdg, ConfigHomeIsTheVariablesWhenAbsoluteElseUnderHome) {
  EXPECT_EQ(host::ConfigHome({"/home/u", "", "", "/cfg"}), "/cfg");
  EXPECT_EQ(host::ConfigHome({"/home/u", "", "", ""}), "/home/u/.config");
  EXPECT_EQ(host::ConfigHome({"/home/u", "", "", "relative"}), "/home/u/.config");
  EXPECT_EQ(host::ConfigHome({"", "", "", ""}), "");
  // A relative home counts as none: the result is empty rather than "home/.config", which would
  // depend on the working directory.
  EXPECT_EQ(host::ConfigHome({"home", "", "", ""}), "");
}

}  // namespace
