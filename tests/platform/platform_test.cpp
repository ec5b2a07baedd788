// platform_test.cpp -- the platform services over the emulated PC.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/arena.h"
#include "platform/platform.h"
#include "tests/support/platform_fixture.h"

namespace {

using test::PlatformTest;

// Checks the platform calls a program makes for files, printing, memory, DPMI, interrupts and exit
// against the emulated PC beneath them. The fixture supplies a directory for files, a console that
// collects text, and the machine, whose memory and clock the tests read directly to confirm what a
// call did. Interrupt tests go through a plain handler function and a shared tick counter, which
// has to be cleared before use.
TEST_F(PlatformTest, FilesOpenReadSeekTellAndClose) {
  dir_.write("data.bin", {10, 20, 30, 40, 50});
  platform::File* f = platform::FileOpen("data.bin", "rb");
  ASSERT_NE(f, nullptr);
  uint8_t buf[8] = {};
  EXPECT_EQ(platform::FileRead(buf, 1, 3, f), 3u);
  EXPECT_EQ(buf[2], 30);
  EXPECT_EQ(platform::FileTell(f), 3);
  EXPECT_EQ(platform::FileReadByte(f), 40);
  EXPECT_EQ(platform::FileReadByte(f), 50);
  EXPECT_EQ(platform::FileReadByte(f), -1);
  // Four back from the end of five bytes is index 1, the byte 20. The seek also works after a read
  // has hit the end.
  EXPECT_EQ(platform::FileSeek(f, -4, platform::Seek::FromEnd), 0);
  EXPECT_EQ(platform::FileReadByte(f), 20);
  EXPECT_EQ(platform::FileSeek(f, 0, platform::Seek::FromStart), 0);
  EXPECT_EQ(platform::FileRead(buf, 1, 8, f), 5u);  // short read reports what it got
  platform::FileClose(f);
}

TEST_F(PlatformTest, FileOpenRefusesPathsAndWritingAndReportsWhy) {
  // The file exists, so the refusal to open it for writing cannot be put down to a missing file.
  dir_.write("x.bin", {1});
  struct Case {
    const char* name;
    const char* mode;
    const char* reason;
  } cases[] = {
      {"missing.bin", "rb", "No such file or directory"},
      {"../x.bin", "rb", "not a plain file name"},
      {"sub/x.bin", "rb", "not a plain file name"},
      {"C:x.bin", "rb", "not a plain file name"},
      {"..", "rb", "not a plain file name"},
      {"", "rb", "not a plain file name"},
      {"x.bin", "wb", "files can only be opened for reading"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::FileOpen(c.name, c.mode), nullptr) << c.name;
    // The reason is read straight after the failed open it belongs to, before the next case
    // replaces it.
    EXPECT_STREQ(platform::FileError(), c.reason) << c.name;
  }
}

TEST_F(PlatformTest, PrintKeepsOrderAndFormatsOneNumber) {
  platform::Print("_3D_CALC: %d bytes allocated for tables\n", 645320);
  platform::Print("SFX_INIT: Sound card initialisation\n");
  EXPECT_EQ(console_.text(), "_3D_CALC: 645320 bytes allocated for tables\nSFX_INIT: Sound card initialisation\n");
}

TEST_F(PlatformTest, AllocationsAreAlignedZeroedLinearAndReusable) {
  void* a = platform::Allocate(645320);
  void* b = platform::Allocate(100);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  uint32_t la = platform::LinearOf(a);
  EXPECT_GE(la, 1u << 20);  // extended memory, above conventional
  EXPECT_EQ(la % 16, 0u);
  EXPECT_EQ(platform::Linear(la), a);
  EXPECT_GE(platform::LinearOf(b), la + 645320);
  // Dirties the block so that the zero found after reallocation proves it was cleared again.
  std::memset(a, 0xAB, 645320);
  platform::Free(a);
  // The second block is still in use, so the freed gap is exactly this size and lies first.
  void* c = platform::Allocate(645320);
  EXPECT_EQ(c, a);  // first fit gives the freed block back, zeroed
  EXPECT_EQ(static_cast<uint8_t*>(c)[1000], 0);
  // A request for 2 GiB is reported by a null result, not by an exception.
  EXPECT_EQ(platform::Allocate(size_t{1} << 31), nullptr);
}

TEST_F(PlatformTest, LinearAddressesReachConventionalMemoryButNotTheVideoWindow) {
  EXPECT_EQ(platform::Linear(0x12345), machine().memory().raw() + 0x12345);
  EXPECT_EQ(platform::Linear(0xA0000), nullptr);
  // The whole range counts: the first byte is conventional memory, but the second is 0xA0000, in
  // the video window.
  EXPECT_EQ(platform::Linear(0x9FFFF, 2), nullptr);
  platform::StoreWord(0x500, 0xBEEF);
  platform::StoreDword(0x600, 0x11223344);
  // Words and dwords are stored low byte first, so 0xBEEF puts 0xEF at the lower address.
  EXPECT_EQ(machine().memory().raw()[0x500], 0xEF);
  EXPECT_EQ(machine().memory().raw()[0x501], 0xBE);
  EXPECT_EQ(machine().memory().raw()[0x603], 0x11);
  platform::FillMemory(platform::Linear(0x700, 4), 0x80, 4);
  EXPECT_EQ(machine().memory().raw()[0x703], 0x80);
}

// One DPMI call with function AX and its BX and DX arguments.
platform::DpmiRegisters DpmiCall(uint16_t function, uint32_t bx, uint32_t dx = 0) {
  platform::DpmiRegisters r;
  r.eax = function;
  r.ebx = bx;
  r.edx = dx;
  // The call writes its results and carry flag into the same registers, which are then returned.
  platform::Dpmi(r);
  return r;
}

TEST_F(PlatformTest, DpmiHandsOutDosMemoryUntilItRunsOut) {
  platform::Detach();
  // Attaches again with a pool of just 100 paragraphs of 16 bytes, so it runs out quickly: two
  // blocks of 47 leave 6.
  platform::Attach({machine_.get(), {dir_.path()}, &console_}, 0x2000, 0x2000 + 100);
  platform::DpmiRegisters r = DpmiCall(0x0100, 47);  // 740 bytes
  ASSERT_FALSE(r.carry);
  EXPECT_EQ(r.eax & 0xFFFF, 0x2000u);
  // Freeing takes the selector from DX, not the segment from AX, so it is kept before the
  // registers are reused.
  uint16_t selector = static_cast<uint16_t>(r.edx);
  r = DpmiCall(0x0100, 47);
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(r.eax & 0xFFFF, 0x2000u + 47);
  r = DpmiCall(0x0100, 47);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.eax & 0xFFFF, 0x0008u);
  EXPECT_EQ(r.ebx & 0xFFFF, 6u);  // what is left
  r = DpmiCall(0x0101, 0, selector);
  EXPECT_FALSE(r.carry);
  r = DpmiCall(0x0100, 47);
  EXPECT_FALSE(r.carry);
  // The 6 paragraphs at the end are too few, so the new block has to come from the freed one.
  EXPECT_EQ(r.eax & 0xFFFF, 0x2000u);
}

TEST(ArenaTest, FreedNeighboursCoalesce) {
  platform::Arena arena(0, 100, 1);
  auto a = arena.allocate(30), b = arena.allocate(30), c = arena.allocate(30);
  ASSERT_TRUE(a && b && c);
  // Three blocks of 30 leave 10 units, too few for 20.
  EXPECT_FALSE(arena.allocate(20));
  EXPECT_TRUE(arena.release(*a));
  EXPECT_TRUE(arena.release(*c));
  EXPECT_FALSE(arena.release(*c));  // not in use any more
  // The third block joins the 10 free units after it to make 40. The first stays apart at 30,
  // since the second lies between them.
  EXPECT_EQ(arena.largestFree(), 40u);
  EXPECT_TRUE(arena.release(*b));
  // Releasing the middle block joins it to free space on both sides: 30 + 30 + 40.
  EXPECT_EQ(arena.largestFree(), 100u);
}

// Global because the handler is a plain function and can capture nothing.
int ticks = 0;
// The EOI to port 0x20 must come before leaving, or the timer line stays in service and no further
// tick arrives.
void CountingHandler() {
  platform::EnterHandler();
  ++ticks;
  platform::PortWriteByte(0x20, 0x20);
  platform::LeaveHandler();
}

TEST_F(PlatformTest, VectorsHandlersAndWaitingForAnInterrupt) {
  platform::Vector bios = platform::GetVector(8);
  platform::Vector mine = platform::HandlerAddress(CountingHandler);
  EXPECT_EQ(mine.selector, platform::kProgramCodeSelector);
  // Asking again for the same function gives the same address, not a new entry.
  EXPECT_EQ(platform::HandlerAddress(CountingHandler).offset, mine.offset);
  ticks = 0;
  platform::SetVector(8, mine);
  platform::WaitForInterrupt();
  EXPECT_EQ(ticks, 1);
  // Power-on rate: one tick every 65536 / 1193180 s.
  EXPECT_NEAR(static_cast<double>(machine().clock().now()), 65536e9 / 1193180, 2);
  platform::DisableInterrupts();
  platform::Delay(1000);  // about 18 ticks come due but none is taken
  EXPECT_EQ(ticks, 1);
  EXPECT_FALSE(platform::InterruptsEnabled());
  platform::EnableInterrupts();  // the one pending request is taken at once
  EXPECT_EQ(ticks, 2);
  platform::Delay(1000);
  // Ticks 20 to 37 fall in this second delay, which makes 20 in all; the bound leaves room for one
  // fewer.
  EXPECT_GE(ticks, 19);
  platform::SetVector(8, bios);
  EXPECT_EQ(platform::GetVector(8).offset, bios.offset);
  EXPECT_EQ(platform::GetVector(8).selector, bios.selector);
}

TEST_F(PlatformTest, HandlerStepsOutsideAnInterruptAreFaults) {
  EXPECT_THROW(platform::EnterHandler(), pc::Fault);
  platform::DisableInterrupts();
  // With interrupts disabled nothing could end the wait, so it faults.
  EXPECT_THROW(platform::WaitForInterrupt(), pc::Fault);
}

TEST_F(PlatformTest, DelayLetsAtLeastThatMuchMachineTimePass) {
  pc::Nanos before = machine().clock().now();
  platform::Delay(5);
  EXPECT_GE(machine().clock().now() - before, 5'000'000u);
  // Allows up to 100 microseconds beyond the 5 ms asked for.
  EXPECT_LT(machine().clock().now() - before, 5'100'000u);
}

TEST_F(PlatformTest, AbnormalTerminationPrintsAndEndsWith255) {
  try {
    platform::AbnormalTermination();
    // Reached if the call returns; it is meant to leave by throwing ProgramExit, which carries the
    // status.
    FAIL() << "returned";
  } catch (const platform::ProgramExit& e) {
    EXPECT_EQ(e.status, 255);
  }
  EXPECT_EQ(console_.text(), "ABNORMAL TERMINATION\r\n");
}

}  // namespace
