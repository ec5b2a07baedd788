// adapter_test.cpp -- the VGA adapter model on a virtual clock: timing, registers, DAC, stores, scan-out.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "machine/clock.h"
#include "machine/frame.h"
#include "machine/vga.h"
#include "machine/video_bios.h"

namespace {

using pc::Clock;
using pc::Frame;
using pc::Nanos;
using pc::Vga;

// Checks pc::Vga by driving its ports and planes directly while a virtual Clock is moved by hand,
// so expected times can be exact nanosecond counts. AdapterTest gives each test a fresh clock,
// adapter and sink; its runTo advances the clock and then runs the events that are due, among them
// the retraces that deliver frames. FrameLog is the sink: it lists the number and time of each
// frame but keeps a copy of the newest picture only. Tests that compare pixels attach it with
// setSink, set up registers and memory, step to the next retrace and read `last`.
class FrameLog : public pc::FrameSink {
 public:
  void frame(const Frame& f) override {
    numbers.push_back(f.number);
    times.push_back(f.time);
    // Allocated once and then overwritten by later frames; it stays null until the first frame,
    // which is why tests assert it before use.
    if (!last) last = std::make_unique<Frame>();
    *last = f;
  }
  std::vector<uint64_t> numbers;
  std::vector<Nanos> times;
  std::unique_ptr<Frame> last;
};

// A hash of (plane, offset), so that a pixel read from the wrong place shows.
uint8_t Pattern(int plane, uint32_t offset) {
  // The product wraps in 32 bits and the result is cut to a byte. At offset 0 the four planes give
  // 0x00, 0x5B, 0xB6 and 0x11, so a wrong plane shows as well as a wrong offset.
  return static_cast<uint8_t>(((offset * 2654435761u) >> 11) ^ (plane * 0x5B) ^ offset);
}

class AdapterTest : public ::testing::Test {
 protected:
  // Moves the clock to `t` and runs what is due, as the machine's interrupt points do.
  void runTo(Nanos t) {
    clock.advanceTo(t);
    clock.runDue(clock.now());
  }
  // Retraces are numbered from 0, so the count of frames scanned is also the number of the next
  // retrace: after one frame this runs to retraceStart(1). The count grows without a sink too.
  void runToNextRetrace() { runTo(Vga::retraceStart(vga->framesScanned())); }
  // The data port sits one above the index port, as 0x3D5 above 0x3D4. The index stays selected
  // afterwards.
  void write(uint16_t indexPort, uint8_t index, uint8_t value) {
    vga->out(indexPort, index);
    vga->out(static_cast<uint16_t>(indexPort + 1), value);
  }
  uint8_t read(uint16_t indexPort, uint8_t index) {
    vga->out(indexPort, index);
    return vga->in(static_cast<uint16_t>(indexPort + 1));
  }
  // Writes the plane memory directly, so neither the map mask nor chain-4 affects what lands
  // there. A mode set clears it again, so tests fill after setting the mode.
  void fillPlanes() {
    for (int p = 0; p < 4; ++p) {
      for (uint32_t o = 0; o < Vga::kPlaneSize; ++o) vga->plane(p)[o] = Pattern(p, o);
    }
  }

  // Declared before vga because the adapter is built on this clock: members are constructed in
  // this order and destroyed in reverse.
  Clock clock;
  std::unique_ptr<Vga> vga = std::make_unique<Vga>(clock);
  FrameLog sink;
};

TEST(VgaTiming, LinesFollowTheDotClockExactly) {
  EXPECT_EQ(Vga::lineStart(1), 31777u);          // 800 dots at 25.175 MHz: 31.7776 us
  // Guards against adding up rounded lines: 1007 times the truncated 31777 would be 31999439, not
  // 32000000.
  EXPECT_EQ(Vga::lineStart(1007), 32'000'000u);  // 1007 lines are exactly 32 ms
  EXPECT_EQ(Vga::retraceStart(0), 13'092'353u);  // line 412
  EXPECT_EQ(Vga::retraceEnd(0), 13'155'908u);    // line 414
  EXPECT_EQ(Vga::retraceStart(1) - Vga::retraceStart(0), 14'268'123u);  // 449 lines: 70.086 Hz
}

// Bit 0 of the status means that no dots are shown, bit 3 the vertical retrace, so 0x09 is both.
// The cases sit on either side of each edge: 640 dots take 25422.05 ns, so 25422 is still shown
// and 25423 is the first blanked nanosecond.
TEST_F(AdapterTest, InputStatusFollowsRetraceAndBlanking) {
  struct Case {
    uint64_t frame, line;
    int64_t ns;  // from the start of the line
    uint8_t status;
  } cases[] = {
      {0, 0, 0, 0x00},         {0, 0, 25422, 0x00},      // dots 0..639 shown
      {0, 0, 25423, 0x01},     {0, 1, -1, 0x01},         // horizontal blanking
      {0, 399, 0, 0x00},       {0, 400, 0, 0x01},        // vertical blanking from line 400
      {0, 412, -1, 0x01},      {0, 412, 0, 0x09},        // retrace starts with line 412
      {0, 414, -1, 0x09},      {0, 414, 0, 0x01},        // and lasts two lines
      {0, 449, -1, 0x01},      {1, 0, 0, 0x00},          // the next frame
      {1, 412, 0, 0x09},       {70086, 413, 0, 0x09},    // a thousand seconds on
  };
  Nanos previous = 0;
  for (const Case& c : cases) {
    Nanos t = static_cast<Nanos>(static_cast<int64_t>(Vga::lineStart(c.frame * 449 + c.line)) + c.ns);
    ASSERT_GE(t, previous) << "cases are in time order";
    previous = t;
    runTo(t);
    EXPECT_EQ(vga->status(), c.status) << "frame " << c.frame << " line " << c.line << " +" << c.ns << " ns";
    EXPECT_EQ(vga->inRetrace(), (c.status & 0x08) != 0);
  }
}

TEST_F(AdapterTest, RetraceStartsAt70Point086HzAndEachScansOutOneFrame) {
  vga->setSink(&sink);
  // One nanosecond before the first retrace nothing may have been scanned or delivered, which pins
  // the frame to the start of the retrace.
  runTo(Vga::retraceStart(0) - 1);
  EXPECT_EQ(vga->framesScanned(), 0u);
  EXPECT_TRUE(sink.numbers.empty());
  for (uint64_t f = 0; f < 5; ++f) {
    runTo(Vga::retraceStart(f));
    EXPECT_EQ(vga->framesScanned(), f + 1);
    runTo(Vga::retraceEnd(f));
  }
  EXPECT_EQ(sink.numbers, (std::vector<uint64_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(sink.times, (std::vector<Nanos>{Vga::retraceStart(0), Vga::retraceStart(1), Vga::retraceStart(2),
                                            Vga::retraceStart(3), Vga::retraceStart(4)}));
  EXPECT_EQ(vga->lastFrame().number, 4u);

  // Without a sink no frame is built, but the retraces go on: 70086 in 1000 s.
  vga->setSink(nullptr);
  runTo(1'000'000'000'000);
  EXPECT_EQ(vga->framesScanned(), 70086u);
  // Still the frame from before the sink was removed: counting a retrace does not replace the last
  // frame.
  EXPECT_EQ(vga->lastFrame().number, 4u);
  EXPECT_EQ(sink.numbers.size(), 5u);
}

// For a poll of input status 1: the first time from now on at which a read shows a
// value the poll has not seen. The status is 0x00 while dots are shown, 0x01 in the
// blanking, 0x09 in the vertical retrace.
TEST_F(AdapterTest, StatusTellsWhenAPollCanSeeANewValue) {
  const Nanos hblank0 = Vga::lineStart(0) + Vga::kHBlankOffset;
  struct Case {
    Nanos at;
    std::vector<uint8_t> seen;
    Nanos expected;
  } cases[] = {
      {0, {0x00}, hblank0},                                       // shown: on to the blanking
      {0, {0x00, 0x01}, Vga::retraceStart(0)},                    // a wait for the retrace
      {hblank0, {0x01}, Vga::lineStart(1)},                       // blanked: on to the next line
      {Vga::lineStart(399) + Vga::kHBlankOffset, {0x01, 0x00}, Vga::retraceStart(0)},
      {Vga::lineStart(400), {0x01}, Vga::retraceStart(0)},        // the bottom border blanks
      {Vga::lineStart(400), {0x01, 0x09}, Vga::lineStart(449)},   // the next frame's first line
      {Vga::retraceStart(0), {0x09}, Vga::retraceEnd(0)},         // a wait for the display
      {Vga::retraceStart(0), {0x09, 0x01}, Vga::lineStart(449)},
      {Vga::retraceEnd(0), {0x01, 0x00}, Vga::retraceStart(1)},   // after the retrace: the next one
      {Vga::lineStart(10), {0x00, 0x01, 0x09}, pc::kNever},       // nothing new can come
      {Vga::lineStart(10), {}, Vga::lineStart(10)},               // anything is new
  };
  // Each case gets its own clock and adapter, since the table jumps back in time. The clock is
  // advanced without running due events, so the status has to follow from the time alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    Clock at;
    auto adapter = std::make_unique<Vga>(at);
    at.advanceTo(c.at);
    pc::ByteSet seen;
    for (uint8_t v : c.seen) seen.set(v);
    EXPECT_EQ(adapter->nextNewValue(0x3DA, seen), c.expected);
    if (c.expected != pc::kNever) {
      at.advanceTo(c.expected);
      EXPECT_FALSE(seen.test(adapter->status())) << "the status there is new";
    }
    // The first clock already stands at the expected time, so a second pair looks one nanosecond
    // earlier. Where the answer is the present moment there is no wait to check, and that case is
    // left out.
    if (c.expected != pc::kNever && c.expected > c.at) {
      Clock before;
      auto earlier = std::make_unique<Vga>(before);
      before.advanceTo(c.expected - 1);
      EXPECT_TRUE(seen.test(earlier->status())) << "and not a nanosecond before";
    }
  }
  // The fixture's clock has not moved in this test, so 0 means now: a poll of this port may not be
  // skipped ahead, because each read moves the DAC on to its next component.
  EXPECT_EQ(vga->nextNewValue(0x3C9, pc::ByteSet{}), 0u) << "a DAC read has effects: no promise";
}

// Separates the start address registers, which change at once, from the latched copy the display
// uses. Register 0x0C holds the high byte and 0x0D the low one, so 0x7D and 0x00 make 0x7D00 =
// 32000.
TEST_F(AdapterTest, StartAddressIsLatchedAtRetraceStart) {
  runTo(Vga::lineStart(10));
  write(0x3D4, 0x0C, 0x7D);
  write(0x3D4, 0x0D, 0x00);
  EXPECT_EQ(read(0x3D4, 0x0C), 0x7D);
  EXPECT_EQ(vga->startAddress(), 32000);
  runTo(Vga::retraceStart(0) - 1);
  EXPECT_EQ(vga->latchedStart(), 0);
  runTo(Vga::retraceStart(0));
  EXPECT_EQ(vga->latchedStart(), 32000);
  // The low byte is already 0, so this one write makes the start address 0. The latched value must
  // hold through the rest of this retrace.
  write(0x3D4, 0x0C, 0x00);  // during the retrace: shown from the next one
  runTo(Vga::retraceEnd(0));
  EXPECT_EQ(vga->latchedStart(), 32000);
  runTo(Vga::retraceStart(1));
  EXPECT_EQ(vga->latchedStart(), 0);
}

TEST_F(AdapterTest, BiosModeSetLoadsRegistersAndClearsMemory) {
  struct Reg {
    uint16_t port;  // index port
    uint8_t index, value;
  };
  struct Case {
    uint8_t mode;
    bool text;
    std::vector<Reg> regs;
  } cases[] = {
      {0x13, false, {{0x3C4, 4, 0x0E}, {0x3C4, 2, 0x0F}, {0x3D4, 0x09, 0x41}, {0x3D4, 0x13, 0x28},
                     {0x3D4, 0x14, 0x40}, {0x3D4, 0x17, 0xA3}, {0x3D4, 0x0C, 0}, {0x3D4, 0x0D, 0}}},
      {0x03, true, {{0x3C4, 4, 0x02}, {0x3C4, 2, 0x03}, {0x3D4, 0x09, 0x4F}, {0x3D4, 0x14, 0x1F}}},
      {0x02, true, {{0x3C4, 4, 0x02}, {0x3D4, 0x17, 0xA3}}},
  };
  for (const Case& c : cases) {
    // Memory and two registers are spoiled before each mode set, so values left over from the
    // previous case cannot pass for the ones the mode loads.
    fillPlanes();
    write(0x3C4, 4, 0x55);
    write(0x3D4, 0x0C, 0x12);
    pc::VideoBiosSetMode(*vga, c.mode);
    EXPECT_EQ(vga->textMode(), c.text) << int(c.mode);
    for (const Reg& r : c.regs) {
      EXPECT_EQ(read(r.port, r.index), r.value) << "mode " << int(c.mode) << " port " << r.port << " index " << int(r.index);
      // Relies on the read just above, which leaves its index selected.
      EXPECT_EQ(vga->in(r.port), r.index) << "the index port reads back the index";
    }
    for (int p = 0; p < 4; ++p) {
      for (uint32_t o = 0; o < Vga::kPlaneSize; ++o) {
        ASSERT_EQ(vga->plane(p)[o], 0) << "mode " << int(c.mode) << " plane " << p << " offset " << o;
      }
    }
  }
  // A mode the BIOS does not support changes nothing.
  pc::VideoBiosSetMode(*vga, 0x13);
  // Filled after the switch to mode 0x13, which clears the planes. Pattern(1, 100) is 0x4E, so a
  // clear by the unsupported mode would show in the check below.
  fillPlanes();
  pc::VideoBiosSetMode(*vga, 0x12);
  EXPECT_FALSE(vga->textMode());
  EXPECT_EQ(vga->plane(1)[100], Pattern(1, 100));
}

TEST_F(AdapterTest, CrtcRegistersZeroToSevenAreWriteProtectedByRegister11) {
  pc::VideoBiosSetMode(*vga, 0x13);  // 0x11 = 0x8E: protected
  write(0x3D4, 0x01, 0x00);
  write(0x3D4, 0x07, 0x00);
  EXPECT_EQ(read(0x3D4, 0x01), 0x4F);
  EXPECT_EQ(read(0x3D4, 0x07), 0x0F);  // only bit 4 (line compare bit 8) is writable
  // 0x0E is 0x8E without bit 7, the protection bit; after this the same kind of write to register
  // 1 goes through.
  write(0x3D4, 0x11, 0x0E);
  write(0x3D4, 0x01, 0x27);
  EXPECT_EQ(read(0x3D4, 0x01), 0x27);
}

TEST_F(AdapterTest, Mode13LoadsTheStandardPalette) {
  pc::VideoBiosSetMode(*vga, 0x13);
  // Components are 6-bit, 0..63. From entry 32 on the palette is nine runs of 24 hues, three
  // intensities with three saturations each, ending at 32 + 9 * 24 = 248. Within a run the
  // primaries lie 8 entries apart: 32 blue, 40 red, 48 green.
  struct Case {
    int entry;
    uint8_t r, g, b;
  } cases[] = {
      // EGA colours
      {0, 0, 0, 0}, {1, 0, 0, 42}, {6, 42, 21, 0}, {7, 42, 42, 42}, {8, 21, 21, 21}, {9, 21, 21, 63},
      {14, 63, 63, 21}, {15, 63, 63, 63},
      // greys
      {16, 0, 0, 0}, {17, 5, 5, 5}, {23, 24, 24, 24}, {28, 45, 45, 45}, {31, 63, 63, 63},
      // high intensity, full saturation: around the wheel from blue
      {32, 0, 0, 63}, {33, 16, 0, 63}, {34, 31, 0, 63}, {35, 47, 0, 63}, {36, 63, 0, 63}, {39, 63, 0, 16},
      {40, 63, 0, 0}, {42, 63, 31, 0}, {44, 63, 63, 0}, {46, 31, 63, 0}, {48, 0, 63, 0}, {51, 0, 63, 47},
      {52, 0, 63, 63}, {54, 0, 31, 63}, {55, 0, 16, 63},
      // high intensity, lower saturations
      {56, 31, 31, 63}, {57, 39, 31, 63}, {64, 63, 31, 31}, {80, 45, 45, 63}, {81, 49, 45, 63}, {82, 54, 45, 63},
      {83, 58, 45, 63},
      // medium and low intensity
      {104, 0, 0, 28}, {105, 7, 0, 28}, {128, 14, 14, 28}, {129, 17, 14, 28}, {152, 20, 20, 28},
      {176, 0, 0, 16}, {177, 4, 0, 16}, {200, 8, 8, 16}, {224, 11, 11, 16}, {225, 12, 11, 16},
      {226, 13, 11, 16}, {227, 15, 11, 16}, {247, 11, 12, 16},
      // black
      {248, 0, 0, 0}, {255, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vga->dac(c.entry, 0), c.r) << "entry " << c.entry;
    EXPECT_EQ(vga->dac(c.entry, 1), c.g) << "entry " << c.entry;
    EXPECT_EQ(vga->dac(c.entry, 2), c.b) << "entry " << c.entry;
  }
}

TEST_F(AdapterTest, DacKeepsSixBitsAndAdvancesAfterBlue) {
  vga->out(0x3C8, 254);
  // Only the low six bits survive: 0xFF becomes 63, while 0x40 and 0x80 become 0. Eight values
  // fill entries 254 and 255 and leave entry 0 without its blue.
  const uint8_t values[] = {0xFF, 0x40, 0x01, 0x3F, 0x80, 0x2A, 0x07, 0x08};
  for (uint8_t v : values) vga->out(0x3C9, v);
  EXPECT_EQ(vga->in(0x3C8), 0);  // 254, 255, then wrapped to 0, which has two of three
  EXPECT_EQ(vga->in(0x3C7), 0x00);
  // Entry 0 already shows 7 and 8, so each component is stored as it arrives and does not wait for
  // the blue one.
  const uint8_t expected[3][3] = {{63, 0, 1}, {63, 0, 42}, {7, 8, 0}};
  const int entries[3] = {254, 255, 0};
  for (int i = 0; i < 3; ++i) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(vga->dac(entries[i], c), expected[i][c]) << entries[i] << "/" << c;
  }
  // Read-back through the read index, which advances the same way.
  vga->out(0x3C7, 255);
  // Port 0x3C7 reads back the DAC's state: 3 after a read index was set, 0 after a write index.
  EXPECT_EQ(vga->in(0x3C7), 0x03);
  const uint8_t back[] = {63, 0, 42, 7, 8};
  for (uint8_t b : back) EXPECT_EQ(vga->in(0x3C9), b);
}

// Bit 3 of the memory mode turns chain-4 on. In the masked case address 6 picks plane 6 & 3 = 2,
// and mask 0x0B lacks bit 2, so nothing is stored.
TEST_F(AdapterTest, StoresFollowChainFourOrTheMapMask) {
  struct Case {
    uint8_t memoryMode, mapMask;
    uint32_t offset;
    std::vector<std::pair<int, uint32_t>> reached;  // plane, plane offset
  } cases[] = {
      {0x0E, 0x0F, 0x1237, {{3, 0x1234}}},  // chain-4: plane = address & 3, offset = address & ~3
      {0x0E, 0x0F, 64000, {{0, 64000}}},
      {0x0E, 0x0B, 0x0006, {}},             // chain-4 honours the mask of the plane it picks
      {0x06, 0x0F, 0x1237, {{0, 0x1237}, {1, 0x1237}, {2, 0x1237}, {3, 0x1237}}},
      {0x06, 0x05, 0xFFFF, {{0, 0xFFFF}, {2, 0xFFFF}}},
      {0x05, 0x08, 31999, {{3, 31999}}},
      {0x06, 0x00, 0x0100, {}},
  };
  for (const Case& c : cases) {
    // The planes start at zero because the test counts nonzero bytes over all four; a store that
    // also landed somewhere unexpected raises that total.
    for (int p = 0; p < 4; ++p) std::memset(vga->plane(p), 0, Vga::kPlaneSize);
    write(0x3C4, 4, c.memoryMode);
    write(0x3C4, 2, c.mapMask);
    vga->store8(c.offset, 0xA5);
    int total = 0;
    for (int p = 0; p < 4; ++p) {
      for (uint32_t o = 0; o < Vga::kPlaneSize; ++o) total += vga->plane(p)[o] != 0;
    }
    EXPECT_EQ(total, static_cast<int>(c.reached.size())) << "mode " << int(c.memoryMode) << " mask " << int(c.mapMask);
    for (auto [p, o] : c.reached) {
      EXPECT_EQ(vga->plane(p)[o], 0xA5) << "plane " << p << " offset " << o;
      // Read back only under chain-4, where the address itself picks the plane. In planar mode a
      // read depends on the read map select register, which this test does not set.
      if (c.memoryMode & 0x08) {
        EXPECT_EQ(vga->load8(c.offset), 0xA5);
      }
    }
  }
}

TEST_F(AdapterTest, SinglePlaneNeedsChainFourOffAndOnePlaneInTheLowFourBits) {
  // Only the low four mask bits choose planes: 0x14 counts as 0x04 and gives plane 2, while 0x10
  // selects none.
  struct Case {
    uint8_t memoryMode, mapMask;
    int plane;  // -1: nullptr
  } cases[] = {
      {0x06, 0x01, 0}, {0x06, 0x02, 1}, {0x05, 0x04, 2}, {0x06, 0x08, 3}, {0x06, 0x14, 2},
      {0x06, 0x03, -1}, {0x06, 0x0C, -1}, {0x06, 0x0F, -1}, {0x06, 0x00, -1}, {0x06, 0x10, -1},
      {0x0E, 0x01, -1},
  };
  for (const Case& c : cases) {
    write(0x3C4, 4, c.memoryMode);
    write(0x3C4, 2, c.mapMask);
    EXPECT_EQ(vga->singlePlane(), c.plane < 0 ? nullptr : vga->plane(c.plane))
        << "mode " << int(c.memoryMode) << " mask " << int(c.mapMask);
  }
}

TEST_F(AdapterTest, ScanOutFollowsTheCrtcAddressing) {
  using Address = std::function<uint32_t(uint32_t x, uint32_t y)>;  // plane offset of pixel (x, y)
  // The low five bits of maxScan are the lines per row less one and bit 7 doubles them, so 0x81
  // shows each row four times; 0x40 leaves the count alone. The offset register counts half the
  // pitch: 0x28 is 80 addresses a row. Bit 6 of modeControl is byte mode and bit 6 of underline
  // doubleword mode. The start is added before the scaling by 2 or 4, and the result wraps at 64
  // KB: from 0xFFF0, pixel 64 of row 0 is at offset 0.
  struct Case {
    const char* name;
    uint8_t maxScan, offset, underline, modeControl;
    uint16_t start;
    Address address;
  } cases[] = {
      {"planar page 0", 0x40, 0x28, 0x00, 0xE3, 0, [](uint32_t x, uint32_t y) { return 80 * y + x / 4; }},
      {"planar page 1", 0x40, 0x28, 0x00, 0xE3, 32000,
       [](uint32_t x, uint32_t y) { return 32000 + 80 * y + x / 4; }},
      {"planar wrapping", 0x40, 0x28, 0x00, 0xE3, 0xFFF0,
       [](uint32_t x, uint32_t y) { return (0xFFF0 + 80 * y + x / 4) & 0xFFFF; }},
      {"word mode", 0x40, 0x28, 0x00, 0xA3, 100,
       [](uint32_t x, uint32_t y) { return ((100 + 80 * y + x / 4) * 2) & 0xFFFF; }},
      {"doubleword, two lines a row", 0x41, 0x28, 0x40, 0xA3, 0,
       [](uint32_t x, uint32_t y) { return ((80 * (y / 2) + x / 4) * 4) & 0xFFFF; }},
      {"doubleword wins over byte mode", 0x40, 0x28, 0x40, 0xE3, 8,
       [](uint32_t x, uint32_t y) { return ((8 + 80 * y + x / 4) * 4) & 0xFFFF; }},
      {"scan doubling", 0x80, 0x28, 0x00, 0xE3, 0, [](uint32_t x, uint32_t y) { return 80 * (y / 2) + x / 4; }},
      {"four lines a row", 0x03, 0x28, 0x00, 0xE3, 0, [](uint32_t x, uint32_t y) { return 80 * (y / 4) + x / 4; }},
      {"doubled two-line rows", 0x81, 0x28, 0x00, 0xE3, 0,
       [](uint32_t x, uint32_t y) { return 80 * (y / 4) + x / 4; }},
      {"wider pitch", 0x40, 0x50, 0x00, 0xE3, 40, [](uint32_t x, uint32_t y) { return 40 + 160 * y + x / 4; }},
  };
  pc::VideoBiosSetMode(*vga, 0x13);
  vga->setSink(&sink);
  fillPlanes();
  for (const Case& c : cases) {
    write(0x3D4, 0x09, c.maxScan);
    write(0x3D4, 0x13, c.offset);
    write(0x3D4, 0x14, c.underline);
    write(0x3D4, 0x17, c.modeControl);
    write(0x3D4, 0x0C, static_cast<uint8_t>(c.start >> 8));
    write(0x3D4, 0x0D, static_cast<uint8_t>(c.start));
    // One retrace is enough: the frame delivered there must already use the start address written
    // just before.
    runToNextRetrace();
    ASSERT_TRUE(sink.last);
    const Frame& f = *sink.last;
    EXPECT_FALSE(f.text);
    int wrong = 0;
    for (uint32_t y = 0; y < 400; ++y) {
      for (uint32_t x = 0; x < 320; ++x) {
        uint8_t want = Pattern(static_cast<int>(x & 3), c.address(x, y));
        // The counter moves only on a mismatch, so the first three are reported one by one while
        // the total keeps counting.
        if (f.pixels[y][x] != want && wrong++ < 3) {
          ADD_FAILURE() << c.name << ": pixel (" << x << ", " << y << ") is " << int(f.pixels[y][x]) << ", want "
                        << int(want);
        }
      }
    }
    EXPECT_EQ(wrong, 0) << c.name;
  }
}

TEST_F(AdapterTest, ChainedModeShows320By200WithEveryRowTwice) {
  pc::VideoBiosSetMode(*vga, 0x13);
  vga->setSink(&sink);
  // The last term tells columns 256 apart from each other: 3 * 256 is 0 in a byte, so x = 0 and x
  // = 256 would otherwise match; with it they differ by 8 * 11 = 88.
  auto colour = [](uint32_t x, uint32_t y) { return static_cast<uint8_t>(x * 3 + y * 7 + (x >> 5) * 11); };
  for (uint32_t y = 0; y < 200; ++y) {
    for (uint32_t x = 0; x < 320; ++x) vga->store8(320 * y + x, colour(x, y));
  }
  runToNextRetrace();
  ASSERT_TRUE(sink.last);
  int wrong = 0;
  for (uint32_t y = 0; y < 400; ++y) {
    for (uint32_t x = 0; x < 320; ++x) wrong += sink.last->pixels[y][x] != colour(x, y / 2);
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(AdapterTest, FramesCarryTheDacWidenedToEightBits) {
  pc::VideoBiosSetMode(*vga, 0x13);
  vga->setSink(&sink);
  // Widening repeats the top two bits at the bottom, v * 4 + v / 16: 42 gives 168 + 2 = 170 and 63
  // gives the full 255, which a plain shift would leave at 252.
  struct Case {
    uint8_t dac, wide;
  } cases[] = {{0, 0}, {1, 4}, {15, 60}, {16, 65}, {32, 130}, {42, 170}, {62, 251}, {63, 255}};
  vga->out(0x3C8, 10);
  for (int i = 0; i < 8; ++i) {  // green runs the table backwards
    vga->out(0x3C9, cases[i].dac);
    // The reversed order gives green a different value from red and blue in each entry, so a
    // mix-up with green shows.
    vga->out(0x3C9, cases[7 - i].dac);
    vga->out(0x3C9, cases[i].dac);
  }
  runToNextRetrace();
  ASSERT_TRUE(sink.last);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(sink.last->palette[10 + i][0], cases[i].wide) << int(cases[i].dac);
    EXPECT_EQ(sink.last->palette[10 + i][2], cases[i].wide) << int(cases[i].dac);
    EXPECT_EQ(sink.last->palette[10 + i][1], cases[7 - i].wide) << int(cases[7 - i].dac);
  }
  // Entry 1 lies outside the entries 10..17 written above. Its red is 0, so this also tells blue
  // from red, which carried equal values in the loop.
  EXPECT_EQ(sink.last->palette[1][2], 170);  // the default palette's blue: 42
}

TEST_F(AdapterTest, TextModeFramesAreBlank) {
  vga->setSink(&sink);
  pc::VideoBiosSetMode(*vga, 3);
  // Nonzero memory after the mode set: the frame must be blank because of text mode, not because
  // the planes are empty.
  fillPlanes();
  runToNextRetrace();
  ASSERT_TRUE(sink.last);
  EXPECT_TRUE(sink.last->text);
  int lit = 0;
  for (auto& row : sink.last->pixels) {
    for (uint8_t p : row) lit += p != 0;
  }
  EXPECT_EQ(lit, 0);

  pc::VideoBiosSetMode(*vga, 0x13);
  vga->plane(2)[0] = 9;
  runToNextRetrace();
  EXPECT_FALSE(sink.last->text);
  EXPECT_EQ(sink.last->pixels[0][2], 9);
  EXPECT_EQ(sink.last->pixels[1][2], 9);
}

}  // namespace
