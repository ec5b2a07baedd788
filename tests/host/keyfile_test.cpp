// keyfile_test.cpp -- key files: what the writer writes the parser reads back, the lines
// it refuses (with their line numbers), and the data-file sums.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "host/session/keyfile.h"
#include "tests/support/platform_fixture.h"

namespace {

// Reads the file as raw bytes, so line ends reach the comparisons unchanged. A file that can't be
// opened gives an empty string, and a search in it then fails the test.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Takes one record of each kind through the writer, the disk and ReadKeyFile. The file is also
// read while the writer still has it open, which is why close() comes only after the first check.
TEST(KeyFile, WhatTheWriterWritesReadsBack) {
  test::ScratchDirectory dir;
  std::string path = dir.file("s.keys");
  host::KeyFileWriter w;
  std::string error;
  ASSERT_TRUE(w.open(path, "0.1.0", false, error)) << error;
  w.file({"scene1.rgb", 768, 0x5d0c2f1au});
  // These two bytes share one time and one point. Equal neighbours are in order; only a step
  // backwards is refused by the parser.
  w.byte({0xE0, 1'500'000'000, 81234});
  w.byte({0x47, 1'500'000'000, 81234});
  // Each line is in the file as soon as it is written.
  EXPECT_NE(Slurp(path).find("byte 0x47 time 1500000000 point 81234\n"), std::string::npos);
  // The point is 2^64 - 1 and the time lies 615 below it, so both need the full unsigned 64-bit
  // range. Parsing through a signed 64-bit number or a double would lose them.
  w.byte({0xC7, 18'446'744'073'709'551'000u, 18'446'744'073'709'551'615u});
  w.end({18'446'744'073'709'551'001u, 18'446'744'073'709'551'615u});
  ASSERT_TRUE(w.close(error)) << error;

  host::KeyFile k;
  ASSERT_TRUE(host::ReadKeyFile(path, k, error)) << error;
  EXPECT_EQ(k.version, "0.1.0");
  // The flag is optional: the false given to open() has to come back as present and false, which
  // differs from a file that has no such line.
  ASSERT_TRUE(k.soundCard.has_value());
  EXPECT_FALSE(*k.soundCard);
  ASSERT_EQ(k.files.size(), 1u);
  EXPECT_EQ(k.files[0], (host::DataFileSum{"scene1.rgb", 768, 0x5d0c2f1au}));
  ASSERT_EQ(k.bytes.size(), 3u);
  EXPECT_EQ(k.bytes[1], (host::KeyByte{0x47, 1'500'000'000, 81234}));
  EXPECT_EQ(k.bytes[2].point, 18'446'744'073'709'551'615u);
  ASSERT_TRUE(k.end.has_value());
  EXPECT_EQ(k.end->time, 18'446'744'073'709'551'001u);
}

// Only the first line is required here. The text mixes in a CRLF line end, an empty line, a
// comment after a press and leading spaces, and none of them may add a press or stop the parse.
TEST(KeyFile, AHandWrittenScriptWithCommentsAndPresses) {
  host::KeyFile k;
  std::string error;
  ASSERT_TRUE(host::ParseKeyFile("grotto-keys 1\n"
                                 "# fly forward, then turn\r\n"
                                 "\n"
                                 "press home@60+120   # two seconds\n"
                                 "  press xdel@90+30\n"
                                 "press 0x0C@100\n",
                                 "fly.keys", k, error))
      << error;
  EXPECT_EQ(k.version, "");
  EXPECT_FALSE(k.soundCard.has_value());
  ASSERT_EQ(k.presses.size(), 3u);
  // In a key file "home" is the bare 0x47, without the 0xE0 prefix that "xdel" gets below.
  EXPECT_EQ(k.presses[0].make, std::vector<uint8_t>{0x47});
  EXPECT_EQ(k.presses[0].tick, 60u);
  EXPECT_EQ(k.presses[0].duration, 120u);
  EXPECT_EQ(k.presses[1].make, (std::vector<uint8_t>{0xE0, 0x53}));
  // The break code sets the top bit of the last byte only: 0x53 becomes 0xD3 and the 0xE0 prefix
  // stays as it is.
  EXPECT_EQ(k.presses[1].brk, (std::vector<uint8_t>{0xE0, 0xD3}));
  // "press 0x0C@100" gives no "+" part, so the duration falls back to 1.
  EXPECT_EQ(k.presses[2].duration, 1u);
}

TEST(KeyFile, BadLinesAreNamedWithTheirNumber) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "k:1: empty"},
      {"grotto-keys 2\n", "k:1: not a grotto key file"},
      {"press home@1\n", "k:1: not a grotto key file"},
      {"grotto-keys 1\nfly home\n", "k:2: unknown line 'fly'"},
      {"grotto-keys 1\n\npress home\n", "k:3: press wants KEY@T"},
      {"grotto-keys 1\npress bogus@5\n", "k:2: press wants"},
      {"grotto-keys 1\nbyte 0x100 time 5 point 1\n", "k:2: byte wants VALUE"},
      {"grotto-keys 1\nbyte 0x47 time 5\n", "k:2: byte wants VALUE"},
      {"grotto-keys 1\nbyte 0x47 time 5 point 0\n", "k:2: byte wants VALUE"},
      {"grotto-keys 1\nbyte 0x47 time -5 point 1\n", "k:2: byte wants VALUE"},
      {"grotto-keys 1\nbyte 0x47 time 99999999999999999999 point 1\n", "k:2: byte wants VALUE"},
      {"grotto-keys 1\nbyte 0x47 time 9 point 9\nbyte 0xc7 time 8 point 10\n", "k:3: byte lines must come in the order"},
      {"grotto-keys 1\nbyte 0x47 time 9 point 9\nbyte 0xc7 time 9 point 8\n", "k:3: byte lines must come in the order"},
      {"grotto-keys 1\nsound-card maybe\n", "k:2: sound-card wants yes or no"},
      {"grotto-keys 1\nfile scene1.rgb 768\n", "k:2: file wants NAME SIZE CRC32"},
      {"grotto-keys 1\nfile scene1.rgb 768 123456789\n", "k:2: file wants NAME SIZE CRC32"},
      {"grotto-keys 1\nend time 5\n", "k:2: end wants time"},
      {"grotto-keys 1\nversion\n", "k:2: version wants one word"},
  };
  for (const Case& c : cases) {
    host::KeyFile k;
    std::string error;
    EXPECT_FALSE(host::ParseKeyFile(c.text, "k", k, error)) << c.text;
    // rfind with position 0 matches only at the start, so the message in the table is a prefix and
    // the rest of the wording is free to change.
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.text << " -> " << error;
  }
}

TEST(KeyFile, FilesThatCannotBeReadAreNamed) {
  test::ScratchDirectory dir;
  host::KeyFile k;
  std::string error;
  EXPECT_FALSE(host::ReadKeyFile(dir.file("none.keys"), k, error));
  EXPECT_EQ(error, dir.file("none.keys") + ": No such file or directory");
  // A directory exists but is refused with a message of its own, not with the system's error text.
  EXPECT_FALSE(host::ReadKeyFile(dir.path(), k, error));
  EXPECT_EQ(error, dir.path() + ": not a regular file");
  host::KeyFileWriter w;
  // The writer doesn't create missing directories; open() fails and names the whole path.
  EXPECT_FALSE(w.open(dir.file("no/such/dir.keys"), "0.1.0", true, error));
  EXPECT_EQ(error, dir.file("no/such/dir.keys") + ": No such file or directory");
}

TEST(KeyFile, SumsAndMismatchedDataFiles) {
  test::ScratchDirectory dir;
  std::string text = "123456789";
  dir.write("f", std::vector<uint8_t>(text.begin(), text.end()));
  host::DataFileSum sum;
  std::string error;
  // The sum carries the name passed in, not the one on disk: the file "f" is recorded as
  // "scene1.ft".
  ASSERT_TRUE(host::SumFile(dir.file("f"), "scene1.ft", sum, error)) << error;
  EXPECT_EQ(sum, (host::DataFileSum{"scene1.ft", 9, 0xCBF43926u}));  // the CRC-32 check value
  EXPECT_FALSE(host::SumFile(dir.file("missing"), "x", sum, error));

  host::KeyFile recorded;
  recorded.files = {{"scene1.ft", 9, 0xCBF43926u}, {"little.fnt", 100, 1}};
  EXPECT_EQ(host::DataFileMismatch(recorded, {"scene1.ft", 9, 0xCBF43926u}), "");
  EXPECT_EQ(host::DataFileMismatch(recorded, {"gtheme01.dm", 5, 5}), "");  // not recorded: nothing to say
  // The size agrees at 100 and only the sum differs, 2 against 1, so comparing sizes alone would
  // miss this.
  std::string w = host::DataFileMismatch(recorded, {"little.fnt", 100, 2});
  EXPECT_EQ(w.rfind("little.fnt is not the file the recording was made with", 0), 0u) << w;
}

}  // namespace
