// session_test.cpp -- the session runner with the program on a data directory of the
// test's own: scripted keys and the Esc held for the end enter through the machine's
// key path, each observed with its machine time and interrupt point, and the
// program's own shutdown gives the status. (The program runs once in this process: its
// static storage starts as on a freshly booted PC only once.)
#include "host/session/session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/session/program_facts.h"
#include "tests/sound/module_builder.h"
#include "tests/support/fixture_scene.h"
#include "tests/support/platform_fixture.h"

namespace {

struct Seen {
  uint8_t byte;
  pc::Nanos time;
  uint64_t point;
};

TEST(SessionRunner, ScriptedKeysAndTheEscHoldAreObservedAndTheShutdownGivesTheStatus) {
  test::ScratchDirectory dir;
  test::FixtureScene().writeTo(dir.path());
  dir.write("gtheme01.dm", test::TinyTune());
  test::CapturedConsole console;

  host::Session session(host::Session::Setup{});
  std::vector<Seen> seen;
  session.onKey([&](uint8_t byte, pc::Nanos time, uint64_t point) { seen.push_back({byte, time, point}); });
  const pc::Nanos press = host::TickTime(30), release = host::TickTime(40), end = host::TickTime(60);
  session.keysAt(press, {0xE0, 0x47});
  session.keysAt(release, {0xE0, 0xC7});
  session.endAt(end);
  platform::System system;
  system.machine = &session.machine();
  system.dataPath = {dir.path()};
  system.console = &console;
  const int status = session.run(system);

  EXPECT_EQ(status, 0) << console.text();
  const std::string banner = "\nA flight through a cave of voxels, on a PC of its own.\n";
  EXPECT_EQ(console.text().substr(console.text().size() - banner.size()), banner) << "the program's own shutdown ran";
  ASSERT_GE(seen.size(), 5u);
  // The scripted bytes at their machine time, each pair at one interrupt point.
  EXPECT_EQ(seen[0].byte, 0xE0);
  EXPECT_EQ(seen[1].byte, 0x47);
  EXPECT_EQ(seen[0].time, press);
  EXPECT_EQ(seen[1].point, seen[0].point);
  EXPECT_EQ(seen[2].byte, 0xE0);
  EXPECT_EQ(seen[3].byte, 0xC7);
  EXPECT_EQ(seen[2].time, release);
  EXPECT_GT(seen[2].point, seen[1].point);
  // Then Esc, from the end on, once every half second of machine time while the
  // program shuts down (its fade takes 32 ticks: two of them).
  std::vector<pc::Nanos> esc;
  for (size_t i = 4; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].byte, host::kQuitKey) << i;
    EXPECT_GT(seen[i].point, seen[i - 1].point) << i;
    esc.push_back(seen[i].time);
  }
  ASSERT_EQ(esc.size(), 2u);
  EXPECT_EQ(esc[0], end);
  EXPECT_GE(esc[1] - esc[0], host::Session::kEscRepeat);
  EXPECT_LT(esc[1] - esc[0], host::Session::kEscRepeat + 1'000'000);
  EXPECT_GT(session.machine().clock().now(), end + 31 * host::kTickLength.count());
}

}  // namespace
