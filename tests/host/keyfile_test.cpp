// keyfile_test.cpp -- key files: what the writer writes the parser reads back, the lines
// it refuses (with their line numbers), and the data-file sums.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "host/session/keyfile.h"
#include "host/session/program_facts.h"
#include "tests/support/platform_fixture.h"

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(KeyFile, WhatTheWriterWritesReadsBack) {
  test::ScratchDirectory dir;
  std::string path = dir.file("s.keys");
  host::KeyFileWriter w;
  std::string error;
  ASSERT_TRUE(w.open(path, "0.1.0", false, error)) << error;
  w.file({"scene1.rgb", 768, 0x5d0c2f1au});
  w.byte({0xE0, 1'500'000'000, 81234});
  w.byte({0x47, 1'500'000'000, 81234});
  // Each line is in the file as soon as it is written.
  EXPECT_NE(Slurp(path).find("byte 0x47 time 1500000000 point 81234\n"), std::string::npos);
  // The latest time a key file may name (that of the last tick a run reaches) and the
  // largest point.
  const pc::Nanos latest = host::TickTime(host::kMaxTicks);
  w.byte({0xC7, latest - 1, 18'446'744'073'709'551'615u});
  w.end({latest, 18'446'744'073'709'551'615u});
  ASSERT_TRUE(w.close(error)) << error;

  host::KeyFile k;
  ASSERT_TRUE(host::ReadKeyFile(path, k, error)) << error;
  EXPECT_EQ(k.version, "0.1.0");
  ASSERT_TRUE(k.soundCard.has_value());
  EXPECT_FALSE(*k.soundCard);
  ASSERT_EQ(k.files.size(), 1u);
  EXPECT_EQ(k.files[0], (host::DataFileSum{"scene1.rgb", 768, 0x5d0c2f1au}));
  ASSERT_EQ(k.bytes.size(), 3u);
  EXPECT_EQ(k.bytes[1], (host::KeyByte{0x47, 1'500'000'000, 81234}));
  EXPECT_EQ(k.bytes[2].point, 18'446'744'073'709'551'615u);
  ASSERT_TRUE(k.end.has_value());
  EXPECT_EQ(k.end->time, latest);
  EXPECT_EQ(k.byteLines, (std::vector<int>{5, 6, 7}));
  EXPECT_EQ(k.endLine, 8);
}

// One number reader for key files, as for the command line: decimal (leading zeros
// too), and 0x hex for byte values; a CRC-32 in hex digits.
TEST(KeyFile, NumbersReadAsOnTheCommandLine) {
  host::KeyFile k;
  std::string error;
  ASSERT_TRUE(host::ParseKeyFile("grotto-keys 1\n"
                                 "file scene1.rgb 010 0000000a\n"
                                 "byte 010 time 010 point 010\n"
                                 "byte 0x0A time 11 point 11\n"
                                 "byte 0X1f time 12 point 12\n"
                                 "byte 255 time 13 point 13\n",
                                 "k", k, error))
      << error;
  EXPECT_EQ(k.files[0], (host::DataFileSum{"scene1.rgb", 10, 10}));
  ASSERT_EQ(k.bytes.size(), 4u);
  EXPECT_EQ(k.bytes[0], (host::KeyByte{10, 10, 10})) << "010 is ten, not octal eight";
  EXPECT_EQ(k.bytes[1].value, 10);
  EXPECT_EQ(k.bytes[2].value, 0x1F);
  EXPECT_EQ(k.bytes[3].value, 255);
}

// Where a run of a key file ends: a second after its end line, or for a recording cut
// short a second after its last byte; the latest end there can be does not wrap.
TEST(KeyFile, TheEndOfTheSessionAndItsLine) {
  const pc::Nanos latest = host::TickTime(host::kMaxTicks);
  struct Case {
    std::string text;
    bool replay;
    std::optional<host::SessionEnd> end;
  } cases[] = {
      {"byte 1 time 5 point 1\nend time 9 point 2\n", true, host::SessionEnd{1'000'000'009, 3}},
      {"byte 1 time 5 point 1\nbyte 2 time 7 point 3\n", true, host::SessionEnd{1'000'000'007, 3}},
      {"byte 1 time 5 point 1\n", false, std::nullopt},
      {"press home@5\n", true, std::nullopt},
      {"end time " + std::to_string(latest) + " point 1\n", true, host::SessionEnd{latest + 1'000'000'000, 2}},
  };
  for (const Case& c : cases) {
    host::KeyFile k;
    std::string error;
    ASSERT_TRUE(host::ParseKeyFile("grotto-keys 1\n" + c.text, "k", k, error)) << error;
    std::optional<host::SessionEnd> end = host::EndOfSession(k, c.replay);
    ASSERT_EQ(end.has_value(), c.end.has_value()) << c.text;
    if (!end) continue;
    EXPECT_EQ(end->time, c.end->time) << c.text;
    EXPECT_EQ(end->line, c.end->line) << c.text;
  }
}

TEST(KeyFile, ALateByteIsNamedWithItsLine) {
  host::KeyFile k;
  std::string error;
  ASSERT_TRUE(host::ParseKeyFile("grotto-keys 1\n# a script\nbyte 0x47 time 5 point 1\nbyte 0x01 time 5 point 20000000\n",
                                 "fly.keys", k, error))
      << error;
  EXPECT_EQ(host::LateByteError(k, 1, 12),
            "fly.keys:4: byte 0x01 cannot enter at interrupt point 20000000: at interrupt point 12 the machine has "
            "reached its time, 5 ns, and can go on only past it (the key file does not match this run)");
}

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
  EXPECT_EQ(k.presses[0].make, std::vector<uint8_t>{0x47});
  EXPECT_EQ(k.presses[0].tick, 60u);
  EXPECT_EQ(k.presses[0].duration, 120u);
  EXPECT_EQ(k.presses[1].make, (std::vector<uint8_t>{0xE0, 0x53}));
  EXPECT_EQ(k.presses[1].brk, (std::vector<uint8_t>{0xE0, 0xD3}));
  EXPECT_EQ(k.presses[2].duration, 1u);
}

TEST(KeyFile, BadLinesAreNamedWithTheirNumber) {
  struct Case {
    std::string text;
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
      {std::string("grotto-keys 1\nversion 0.1.0\n\0\0\0\0", 32), "k:3: a NUL byte: a key file is text"},
      // Times past the longest run (tick 100000000), the wrap of end + 1 s among them.
      {"grotto-keys 1\nend time 18446744073709551615 point 1\n", "k:2: time 18446744073709551615 is past the longest run"},
      {"grotto-keys 1\nend time 10000000000000000000 point 1\n", "k:2: time 10000000000000000000 is past the longest run"},
      {"grotto-keys 1\nbyte 1 time 18446744073709551615 point 1\n", "k:2: time 18446744073709551615 is past the longest"},
      {"grotto-keys 1\nend time 1666666666666667 point 1\n", "k:2: time 1666666666666667 is past the longest run"},
      // Stamps that disagree with the end.
      {"grotto-keys 1\nend time 9 point 9\nbyte 1 time 5 point 18446744073709551615\n",
       "k:3: this byte comes after the end of the session (line 2)"},
      {"grotto-keys 1\nend time 9 point 9\nbyte 1 time 10 point 5\n", "k:3: this byte comes after the end"},
      {"grotto-keys 1\nbyte 1 time 5 point 20\nend time 9 point 9\n", "k:3: the session ends before its byte on line 2"},
      {"grotto-keys 1\nend time 9 point 9\nend time 10 point 10\n", "k:3: a second end (the first is line 2)"},
      // Numbers as on the command line: no octal, sign, space or 0x outside byte values.
      {"grotto-keys 1\nbyte 256 time 5 point 1\n", "k:2: byte wants VALUE"},
      {"grotto-keys 1\nbyte 0x time 5 point 1\n", "k:2: byte wants VALUE"},
      {"grotto-keys 1\nbyte +1 time 5 point 1\n", "k:2: byte wants VALUE"},
      {"grotto-keys 1\nbyte 1 time 0x10 point 1\n", "k:2: byte wants VALUE"},
      {"grotto-keys 1\nfile scene1.rgb 0x300 5d0c2f1a\n", "k:2: file wants NAME SIZE CRC32"},
      {"grotto-keys 1\nfile scene1.rgb 768 0x5d0c2f1a\n", "k:2: file wants NAME SIZE CRC32"},
  };
  for (const Case& c : cases) {
    host::KeyFile k;
    std::string error;
    EXPECT_FALSE(host::ParseKeyFile(c.text, "k", k, error)) << c.text;
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.text << " -> " << error;
  }
}

TEST(KeyFile, FilesThatCannotBeReadAreNamed) {
  test::ScratchDirectory dir;
  host::KeyFile k;
  std::string error;
  EXPECT_FALSE(host::ReadKeyFile(dir.file("none.keys"), k, error));
  EXPECT_EQ(error, dir.file("none.keys") + ": No such file or directory");
  EXPECT_FALSE(host::ReadKeyFile(dir.path(), k, error));
  EXPECT_EQ(error, dir.path() + ": not a regular file");
  host::KeyFileWriter w;
  EXPECT_FALSE(w.open(dir.file("no/such/dir.keys"), "0.1.0", true, error));
  EXPECT_EQ(error, dir.file("no/such/dir.keys") + ": No such file or directory");
}

TEST(KeyFile, SumsAndMismatchedDataFiles) {
  test::ScratchDirectory dir;
  std::string text = "123456789";
  dir.write("f", std::vector<uint8_t>(text.begin(), text.end()));
  host::DataFileSum sum;
  std::string error;
  ASSERT_TRUE(host::SumFile(dir.file("f"), "scene1.ft", sum, error)) << error;
  EXPECT_EQ(sum, (host::DataFileSum{"scene1.ft", 9, 0xCBF43926u}));  // the CRC-32 check value
  EXPECT_FALSE(host::SumFile(dir.file("missing"), "x", sum, error));

  host::KeyFile recorded;
  recorded.files = {{"scene1.ft", 9, 0xCBF43926u}, {"little.fnt", 100, 1}};
  EXPECT_EQ(host::DataFileMismatch(recorded, {"scene1.ft", 9, 0xCBF43926u}), "");
  EXPECT_EQ(host::DataFileMismatch(recorded, {"gtheme01.dm", 5, 5}), "");  // not recorded: nothing to say
  std::string w = host::DataFileMismatch(recorded, {"little.fnt", 100, 2});
  EXPECT_EQ(w.rfind("little.fnt is not the file the recording was made with", 0), 0u) << w;
}

}  // namespace
