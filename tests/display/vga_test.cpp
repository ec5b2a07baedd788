// vga_test.cpp -- the vga module driving the emulated adapter through the platform: port sequences and effects.
#include "display/vga.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/world.h"
#include "display/fader.h"
#include "machine/pc.h"
#include "platform/platform.h"
#include "tests/support/platform_fixture.h"

namespace {

using Calls = std::vector<std::string>;

// Sits on the adapter's ports in front of the adapter and writes down every access,
// one entry per platform call ("w3C4:02,w3C5:0F" is one 16-bit write; "r3DA:09" a
// read). A call's accesses are told apart from the next call's by an event the log
// schedules for "now", which the next call's interrupt point runs.
class PortLog : public pc::PortDevice {
 public:
  // Putting the log on these three port ranges takes them away from the adapter, so from here on
  // the adapter sees an access only because in() and out() forward it.
  explicit PortLog(pc::Machine& m) : m_(m) {
    // Running this event closes the current entry, so the next access starts a new one.
    slot_ = m.clock().add("port log", [this](pc::Nanos) { open_ = false; });
    m.bus().map(0x3C0, 0x3CF, this);
    m.bus().map(0x3D4, 0x3D5, this);
    m.bus().map(0x3DA, 0x3DA, this);
  }
  // The event's callback holds a pointer to this object, so it is cancelled before the log goes
  // away. The three ranges then return to the adapter and must match those taken in the
  // constructor, or a port would keep pointing at a destroyed log.
  ~PortLog() override {
    m_.clock().cancel(slot_);
    m_.bus().map(0x3C0, 0x3CF, &m_.vga());
    m_.bus().map(0x3D4, 0x3D5, &m_.vga());
    m_.bus().map(0x3DA, 0x3DA, &m_.vga());
  }

  uint8_t in(uint16_t port) override {
    uint8_t v = m_.vga().in(port);
    note('r', port, v);
    return v;
  }
  // The access is noted before it is passed on, so a function in atFirstAccess still finds the
  // adapter's registers as they were before this write.
  void out(uint16_t port, uint8_t value) override {
    note('w', port, value);
    m_.vga().out(port, value);
  }

  // Compares whole entries, so a byte that was part of a 16-bit write is not found by its own
  // text.
  int count(const std::string& call) const {
    int n = 0;
    for (const std::string& c : calls) n += c == call;
    return n;
  }

  Calls calls;
  std::function<void()> atFirstAccess;  // runs before the first access is passed on

 private:
  void note(char kind, uint16_t port, uint8_t value) {
    if (atFirstAccess) {
      // The function is moved out and the member cleared before the call, so port accesses made
      // inside it cannot start it a second time.
      auto f = std::move(atFirstAccess);
      atFirstAccess = nullptr;
      f();
    }
    char text[16];
    std::snprintf(text, sizeof text, "%c%03X:%02X", kind, port, value);
    // open_ becomes true only after an entry has been added, so back() has an element to extend.
    // The two halves of one word write thus end up in one string, while two byte writes give two.
    if (open_) {
      calls.back() += std::string(",") + text;
    } else {
      calls.emplace_back(text);
      open_ = true;
    }
    m_.clock().schedule(slot_, m_.clock().now());
  }

  pc::Machine& m_;
  pc::Clock::Slot slot_;
  bool open_ = false;
};

// Keeps a copy of the newest frame only. The buffer is allocated at the first frame and then
// overwritten in place, so a reference to it shows later contents once another frame has been
// scanned out.
class FrameKeeper : public pc::FrameSink {
 public:
  void frame(const pc::Frame& f) override {
    if (!last) last = std::make_unique<pc::Frame>();
    *last = f;
  }
  std::unique_ptr<pc::Frame> last;
};

// Runs the display code against an emulated machine without a sound card. PlayerState and the
// palettes are globals that outlive a test, so the fixture clears them to keep one test's drawing
// page or colours out of the next.
class VgaModuleTest : public test::PlatformTest {
 protected:
  VgaModuleTest() : PlatformTest(/*soundCard=*/false) {}
  void SetUp() override {
    PlatformTest::SetUp();
    PlayerState = {};
    vga().setSink(&frames);
  }
  void TearDown() override {
    // The sink is a member of this fixture, so it is detached while the machine still exists and
    // before the member is destroyed.
    vga().setSink(nullptr);
    PlayerState = {};
    std::memset(ScenePalette, 0, sizeof ScenePalette);
    std::memset(TargetPalette, 0, sizeof TargetPalette);
    std::memset(FadeAccumulators, 0, sizeof FadeAccumulators);
    PlatformTest::TearDown();
  }

  pc::Vga& vga() { return machine().vga(); }
  pc::Nanos now() { return machine().clock().now(); }

  // Lets machine time run to `t` and takes the interrupt point there.
  void runTo(pc::Nanos t) {
    machine().clock().advanceTo(t);
    platform::Poll();
  }
  // The frame scanned out at the next retrace start.
  const pc::Frame& nextFrame() {
    // framesScanned() counts finished frames, and frames are numbered from 0, so the count is also
    // the number of the next one to finish: after frames 0 to 2 it is 3, and the wait goes to the
    // retrace start of frame 3.
    runTo(pc::Vga::retraceStart(vga().framesScanned()));
    EXPECT_TRUE(frames.last);
    return *frames.last;
  }
  // The two fields describe the same page, one relative to the video window and one as an address,
  // so they have to change together.
  void drawInto(int32_t offset) {
    PlayerState.drawOffset = offset;
    PlayerState.drawPage = static_cast<int32_t>(kWindowStart) + offset;
  }
  // Writes the plane memory directly, so neither the Map Mask nor a port log notices it.
  void fillPlanes(uint8_t value) {
    for (int p = 0; p < 4; ++p) std::memset(vga().plane(p), value, pc::Vga::kPlaneSize);
  }

  FrameKeeper frames;
};

// The page term shifts every colour by 101, so a pixel taken from the wrong page cannot match.
// Pixel (9, 7) is 45 + 21 + 0 = 66 on page 0 and 167 on page 1.
uint8_t PageColour(int32_t page, int32_t x, int32_t y) {
  return static_cast<uint8_t>(x * 5 + y * 3 + (y >> 4) + page * 101);
}

TEST_F(VgaModuleTest, SetGraphicsModeSendsTheModeSetSequence) {
  fillPlanes(0x77);
  PortLog log(machine());
  // Stays false if no port is touched at all, so the test also fails when the hook never runs.
  bool biosFirst = false;
  log.atFirstAccess = [&] {
    // The BIOS mode set came first: chained mode 0x13, memory cleared, default palette.
    biosFirst = vga().sequencer(4) == 0x0E && vga().crtc(0x09) == 0x41 && vga().plane(3)[0xFFFF] == 0 &&
                vga().dac(1, 2) == 42 && !vga().textMode();
  };
  SetGraphicsMode();
  EXPECT_TRUE(biosFirst);
  // Commas join the halves of word writes; entries without one are single byte accesses. The value
  // read back, 41, has a 1 in its low five bits, which shows each row twice. Writing 40 shows each
  // row once, and that gives 400 rows.
  EXPECT_EQ(log.calls, (Calls{
                           "w3C4:04,w3C5:06",  // Memory Mode: chain-4 off
                           "w3D4:17,w3D5:E3",  // Mode Control: byte addressing
                           "w3D4:14,w3D5:00",  // Underline Location: doubleword off
                           "w3C4:02,w3C5:0F",  // Map Mask: all planes
                           "w3D4:09",          // Maximum Scan Line, read-modify-write
                           "r3D5:41",
                           "w3D5:40",
                           "w3C4:04",  // Memory Mode 0x05 by two byte writes
                           "w3C5:05",
                       }));
  EXPECT_EQ(vga().sequencer(4), 0x05);
  EXPECT_EQ(vga().mapMask(), 0x0F);
  EXPECT_EQ(vga().crtc(0x17), 0xE3);
  EXPECT_EQ(vga().crtc(0x14), 0x00);
  EXPECT_EQ(vga().crtc(0x09), 0x40);
  EXPECT_EQ(vga().startAddress(), 0);
}

TEST_F(VgaModuleTest, GraphicsModeShowsTwoPlanarPagesOf320By400) {
  SetGraphicsMode();
  for (int32_t page : {0, 1}) {
    drawInto(page * kPageBytes);
    for (int32_t y = 0; y < 400; ++y) {
      for (int32_t x = 0; x < 320; ++x) PutPixel(x, y, PageColour(page, x, y));
    }
  }
  // The layout in the planes: pixel (x, y) of page p in plane x & 3 at 32000 p + 80 y + x / 4.
  int wrong = 0;
  for (int32_t page : {0, 1}) {
    for (int32_t y = 0; y < 400; ++y) {
      for (int32_t x = 0; x < 320; ++x) {
        wrong += vga().plane(x & 3)[page * 32000 + 80 * y + x / 4] != PageColour(page, x, y);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  for (int p = 0; p < 4; ++p) {
    // Two pages of 32000 bytes end at 64000. The rest of each plane still holds the zeros of the
    // mode set, so a stray pixel would show here.
    for (uint32_t o = 64000; o < 65536; ++o) ASSERT_EQ(vga().plane(p)[o], 0) << "outside both pages";
  }
  // And on the screen, one page at a time.
  for (int32_t page : {1, 0}) {
    // Page 1 comes first because the mode set leaves the start address at 0: page 0 would appear
    // even if this call did nothing.
    SetDisplayStart(static_cast<uint32_t>(page * kPageBytes));
    const pc::Frame& f = nextFrame();
    EXPECT_FALSE(f.text);
    int off = 0;
    for (int32_t y = 0; y < 400; ++y) {
      for (int32_t x = 0; x < 320; ++x) off += f.pixels[y][x] != PageColour(page, x, y);
    }
    EXPECT_EQ(off, 0) << "page " << page;
  }
}

TEST_F(VgaModuleTest, PutPixelSelectsThePlaneAndWritesOneByteOfTheDrawPage) {
  SetGraphicsMode();
  // The expected places are worked out by hand. For (161, 200) on page 1 the plane is 161 & 3 = 1
  // and the offset is 32000 + 80 * 200 + 161 / 4 = 48040.
  struct Case {
    int32_t page, x, y;
    int plane;
    uint32_t offset;
  } cases[] = {
      {0, 319, 399, 3, 31999}, {1, 319, 399, 3, 63999}, {0, 4, 0, 0, 1},     {0, 3, 0, 3, 0},
      {0, 0, 0, 0, 0},         {1, 0, 0, 0, 32000},     {1, 161, 200, 1, 48040},
  };
  for (const Case& c : cases) {
    drawInto(c.page * kPageBytes);
    fillPlanes(0x11);
    PortLog log(machine());
    PutPixel(c.x, c.y, 0x1C5);  // only the low 8 bits are the colour
    char mask[24];
    std::snprintf(mask, sizeof mask, "w3C4:02,w3C5:%02X", 1 << c.plane);
    // The store into video memory is not a port access, so selecting the plane is all the log may
    // hold.
    EXPECT_EQ(log.calls, Calls{mask}) << c.x << "," << c.y;
    EXPECT_EQ(vga().mapMask(), 1 << c.plane) << "the plane stays selected";
    int changed = 0;
    for (int p = 0; p < 4; ++p) {
      for (uint32_t o = 0; o < pc::Vga::kPlaneSize; ++o) changed += vga().plane(p)[o] != 0x11;
    }
    EXPECT_EQ(changed, 1) << c.x << "," << c.y;
    EXPECT_EQ(vga().plane(c.plane)[c.offset], 0xC5) << c.x << "," << c.y << " page " << c.page;
  }
}

TEST_F(VgaModuleTest, PlaneSelectionWritesTheMapMaskInOneWordWrite) {
  SetGraphicsMode();
  // Plane numbers count modulo 4, negative ones included: 5 gives plane 1 and mask 02, -2 gives
  // plane 2 and mask 04. For pairs only the lowest bit matters, so 6 selects planes 0 and 1, and 7
  // selects planes 2 and 3.
  struct Case {
    const char* name;
    std::function<void()> select;
    uint8_t mask;
    int plane;  // what the renderer's direct pointer reaches, -1 none
  } cases[] = {
      {"SelectPlane(0)", [] { SelectPlane(0); }, 0x01, 0},
      {"SelectPlane(3)", [] { SelectPlane(3); }, 0x08, 3},
      {"SelectPlane(5)", [] { SelectPlane(5); }, 0x02, 1},
      {"SelectPlane(-2)", [] { SelectPlane(-2); }, 0x04, 2},
      {"SelectAllPlanes", [] { SelectAllPlanes(); }, 0x0F, -1},
      {"SelectPlanePair(0)", [] { SelectPlanePair(0); }, 0x03, -1},
      {"SelectPlanePair(1)", [] { SelectPlanePair(1); }, 0x0C, -1},
      {"SelectPlanePair(6)", [] { SelectPlanePair(6); }, 0x03, -1},
      {"SelectPlanePair(7)", [] { SelectPlanePair(7); }, 0x0C, -1},
  };
  for (const Case& c : cases) {
    PortLog log(machine());
    c.select();
    char call[24];
    std::snprintf(call, sizeof call, "w3C4:02,w3C5:%02X", c.mask);
    EXPECT_EQ(log.calls, Calls{call}) << c.name;
    EXPECT_EQ(vga().mapMask(), c.mask) << c.name;
    // A direct pointer can stand for one plane only. With several planes selected one store has to
    // reach all of them, so no pointer is given.
    EXPECT_EQ(platform::VideoPlane(), c.plane < 0 ? nullptr : vga().plane(c.plane)) << c.name;
  }
}

TEST_F(VgaModuleTest, SetDisplayStartSendsSixteenBitsAsFourByteWrites) {
  SetGraphicsMode();
  // Only the low 16 bits reach the adapter: 0x12345678 is sent as 56 and 78. 32000 is 0x7D00, so
  // its low byte is zero but is still sent.
  struct Case {
    uint32_t offset;
    const char* high;
    const char* low;
    uint16_t start;
  } cases[] = {
      {32000, "w3D5:7D", "w3D5:00", 32000},
      {0, "w3D5:00", "w3D5:00", 0},
      {0x12345678, "w3D5:56", "w3D5:78", 0x5678},
      {0xFFFF, "w3D5:FF", "w3D5:FF", 0xFFFF},
  };
  for (const Case& c : cases) {
    PortLog log(machine());
    SetDisplayStart(c.offset);
    EXPECT_EQ(log.calls, (Calls{"w3D4:0C", c.high, "w3D4:0D", c.low})) << c.offset;
    EXPECT_EQ(vga().startAddress(), c.start);
  }
}

TEST_F(VgaModuleTest, ThePageShownChangesAtTheRetraceStartAfterSetDisplayStart) {
  SetGraphicsMode();
  for (int32_t page : {0, 1}) {
    drawInto(page * kPageBytes);
    for (int32_t x = 0; x < 320; ++x) PutPixel(x, 7, PageColour(page, x, 7));
  }
  ASSERT_EQ(nextFrame().pixels[7][9], PageColour(0, 9, 7));
  const uint64_t before = vga().framesScanned();

  // The frame loop's swap: WaitDisplayActive, SetDisplayStart, WaitRetraceStart.
  for (int32_t page : {1, 0, 1}) {
    runTo(now() + 3'000'000);  // somewhere in the display period
    WaitDisplayActive();
    SetDisplayStart(static_cast<uint32_t>(page * kPageBytes));
    // The new start address is written but not yet latched. The pages alternate from page 0, so 1
    // - page is the one still on the screen.
    EXPECT_EQ(vga().latchedStart(), (1 - page) * 32000) << "still showing the other page";
    EXPECT_EQ(frames.last->pixels[7][9], PageColour(1 - page, 9, 7));
    WaitRetraceStart();
    EXPECT_TRUE(vga().inRetrace());
    EXPECT_EQ(vga().latchedStart(), page * 32000);
    EXPECT_EQ(frames.last->pixels[7][9], PageColour(page, 9, 7)) << "page " << page;
  }
  EXPECT_EQ(vga().framesScanned(), before + 3);
}

TEST_F(VgaModuleTest, RetraceWaitsReturnAtOnceOrAtTheNextRetraceStart) {
  SetGraphicsMode();
  using pc::Vga;
  enum Wait { kRetraceStart, kDisplayActive, kBoth };
  struct Case {
    const char* name;
    uint64_t line;  // of the frame where the wait begins
    Wait wait;
    int ends;       // -1: after one read; 0: at this frame's retrace start; 1: at the next frame's
  } cases[] = {
      {"WaitRetraceStart in the retrace", 412, kRetraceStart, -1},
      {"WaitRetraceStart late in the retrace", 413, kRetraceStart, -1},
      {"WaitDisplayActive in the display period", 0, kDisplayActive, -1},
      {"WaitDisplayActive in the blanking", 420, kDisplayActive, -1},
      {"WaitRetraceStart in the display period", 100, kRetraceStart, 0},
      {"both from the top of the frame", 0, kBoth, 0},
      {"both just before the retrace", 411, kBoth, 0},
      {"both in the retrace", 412, kBoth, 1},
      {"both late in the retrace", 413, kBoth, 1},
      {"both after the retrace", 430, kBoth, 1},
  };
  uint64_t frame = 5;
  for (const Case& c : cases) {
    runTo(Vga::lineStart(frame * 449 + c.line));
    PortLog log(machine());
    if (c.wait != kRetraceStart) WaitDisplayActive();
    if (c.wait != kDisplayActive) WaitRetraceStart();
    // Bit 3 of the status is the vertical retrace and bit 0 the blanking, so 09 is in the retrace,
    // 01 is blanked outside it and 00 is the display period. Any other access makes the sum fall
    // short of the log's size.
    const int reads = log.count("r3DA:09") + log.count("r3DA:00") + log.count("r3DA:01");
    EXPECT_EQ(reads, static_cast<int>(log.calls.size())) << c.name << ": nothing but status reads";
    if (c.ends < 0) {
      EXPECT_EQ(reads, 1) << c.name;
    } else {
      const uint64_t shown = frame + static_cast<uint64_t>(c.ends);
      EXPECT_GE(now(), Vga::retraceStart(shown)) << c.name;
      EXPECT_LE(now(), Vga::retraceStart(shown) + 2000) << c.name << ": within two reads of the retrace start";
      EXPECT_TRUE(vga().inRetrace()) << c.name;
      EXPECT_EQ(vga().framesScanned(), shown + 1) << c.name;
    }
    // A wait can run into the following frame, so the gap keeps the next case's start ahead of the
    // clock.
    frame += 10;  // each case in a later frame
  }
}

TEST_F(VgaModuleTest, ClearScreenZeroesBothPagesOfEveryPlaneAndSelectsAll) {
  SetGraphicsMode();
  // Leaves a single plane selected, so the clear reaches all four only if ClearScreen sets the
  // mask itself.
  SelectPlane(2);
  fillPlanes(0x5A);
  PortLog log(machine());
  ClearScreen();
  EXPECT_EQ(log.calls, Calls{"w3C4:02,w3C5:0F"});
  EXPECT_EQ(vga().mapMask(), 0x0F);
  for (int p = 0; p < 4; ++p) {
    int dirty = 0, kept = 0;
    for (uint32_t o = 0; o < 64000; ++o) dirty += vga().plane(p)[o] != 0;
    for (uint32_t o = 64000; o < 65536; ++o) kept += vga().plane(p)[o] == 0x5A;
    EXPECT_EQ(dirty, 0) << "plane " << p;
    EXPECT_EQ(kept, 1536) << "plane " << p << ": 64000 bytes are cleared, no more";
  }
  const pc::Frame& f = nextFrame();
  int lit = 0;
  for (auto& row : f.pixels) {
    for (uint8_t px : row) lit += px != 0;
  }
  EXPECT_EQ(lit, 0);
}

TEST_F(VgaModuleTest, UploadsSendSevenHundredSixtyEightValuesFromEntryZero) {
  struct Case {
    const char* name;
    std::function<void()> fill;
    void (*upload)();
    // This is the byte as it goes to the port. The DAC keeps six bits of it, which is why the
    // check of the stored entries masks with 0x3F.
    std::function<uint8_t(int)> sent;  // value sent for component i
  } cases[] = {
      {"BlackPalette", [] {}, BlackPalette, [](int) { return uint8_t{0}; }},
      {"UploadScenePalette of 255", [] { std::memset(ScenePalette, 255, sizeof ScenePalette); },
       UploadScenePalette, [](int) { return uint8_t{63}; }},
      {"UploadTargetPalette of 255", [] { std::memset(TargetPalette, 255, sizeof TargetPalette); },
       UploadTargetPalette, [](int) { return uint8_t{63}; }},
      {"UploadFadePalette of 8160",
       [] {
         // 8160 / 128 is 63.75, and the shift by 7 drops the fraction, leaving the full intensity
         // of 63.
         for (int32_t& a : FadeAccumulators) a = 8160;
       },
       UploadFadePalette, [](int) { return uint8_t{63}; }},
      {"UploadScenePalette in order",
       [] {
         // The products wrap at 256. Component 37 is 259, stored as 3 and sent as 0; without the
         // inner cast in the expected value, 259 >> 2 would give 64.
         for (int i = 0; i < 768; ++i) ScenePalette[i] = static_cast<uint8_t>(i * 7);
       },
       UploadScenePalette, [](int i) { return static_cast<uint8_t>(static_cast<uint8_t>(i * 7) >> 2); }},
      {"UploadTargetPalette in order",
       [] {
         for (int i = 0; i < 768; ++i) TargetPalette[i] = static_cast<uint8_t>(255 - i);
       },
       UploadTargetPalette, [](int i) { return static_cast<uint8_t>(static_cast<uint8_t>(255 - i) >> 2); }},
      {"UploadFadePalette sends the low 8 bits of accumulator >> 7",
       [] {
         // The added i % 128 stays below one step of 128, so the shift removes it, for negative
         // values too. Component 0 is -384 after the shift and is sent as 0x80.
         for (int i = 0; i < 768; ++i) FadeAccumulators[i] = (i - 384) * 128 + (i % 128);
       },
       UploadFadePalette, [](int i) { return static_cast<uint8_t>(i - 384); }},
  };
  SetGraphicsMode();
  for (const Case& c : cases) {
    c.fill();
    platform::PortWriteByte(DAC_WRITE_INDEX, 77);  // an upload does not rely on where the index was
    // One data byte leaves the DAC in the middle of entry 77, so the upload's index write has to
    // restart the red, green, blue count as well.
    platform::PortWriteByte(DAC_DATA, 1);
    PortLog log(machine());
    c.upload();
    Calls want{"w3C8:00"};
    for (int i = 0; i < 768; ++i) {
      char call[16];
      std::snprintf(call, sizeof call, "w3C9:%02X", c.sent(i));
      want.push_back(call);
    }
    EXPECT_EQ(log.calls, want) << c.name;
    int wrong = 0;
    for (int i = 0; i < 768; ++i) wrong += vga().dac(i / 3, i % 3) != (c.sent(i) & 0x3F);
    EXPECT_EQ(wrong, 0) << c.name;
  }
}

TEST_F(VgaModuleTest, SetTextModeIsTheBiosModeSetAlone) {
  SetGraphicsMode();
  PortLog log(machine());
  SetTextMode();
  // The BIOS mode set changes the adapter without going through the logged ports, so an empty log
  // means that no register was written besides.
  EXPECT_TRUE(log.calls.empty());
  EXPECT_TRUE(vga().textMode());
  EXPECT_TRUE(nextFrame().text);
}

TEST_F(VgaModuleTest, ChainedModeAndItsPixels) {
  SetGraphicsMode();
  fillPlanes(0x33);
  PortLog log(machine());
  SetChainedMode();
  EXPECT_TRUE(log.calls.empty());
  EXPECT_EQ(vga().sequencer(4), 0x0E);
  EXPECT_EQ(vga().plane(1)[500], 0) << "the BIOS cleared memory";
  // In chained mode the linear address 320 * y + x gives the plane in its low two bits and the
  // offset in the rest. (5, 1) is 325: plane 1, offset 324.
  struct Case {
    int32_t x, y;
    int plane;
    uint32_t offset;
  } cases[] = {{0, 0, 0, 0}, {3, 0, 3, 0}, {5, 1, 1, 324}, {319, 199, 3, 63996}, {160, 100, 0, 32160}};
  for (const Case& c : cases) PutPixelChained(c.x, c.y, 200 + c.x % 50);
  const pc::Frame& f = nextFrame();
  for (const Case& c : cases) {
    const uint8_t colour = static_cast<uint8_t>(200 + c.x % 50);
    EXPECT_EQ(vga().plane(c.plane)[c.offset], colour) << c.x << "," << c.y;
    EXPECT_EQ(f.pixels[2 * c.y][c.x], colour) << c.x << "," << c.y;
    EXPECT_EQ(f.pixels[2 * c.y + 1][c.x], colour) << c.x << "," << c.y << ": each row shown twice";
  }
}

TEST_F(VgaModuleTest, StoreRecordWritesTheLowBitsAtSixteenBytesAnIndex) {
  struct Case {
    void (*store)(uint32_t, uint32_t, uint32_t);
    uint32_t index, base, value;
    // The last byte of each list is the 0xEE filling just behind the record's written part, which
    // has to survive. The count of touched bytes is therefore one less than the list's length.
    std::vector<uint8_t> bytes;  // at base + 16 * index onward
  } cases[] = {
      {StoreRecordByte, 3, 0x2000, 0x1234ABCD, {0xCD, 0xEE}},
      {StoreRecordWord, 3, 0x2000, 0x1234ABCD, {0xCD, 0xAB, 0xEE}},
      {StoreRecordByte, 0, 0x3001, 0xFF, {0xFF, 0xEE}},
      {StoreRecordWord, 63, 0x4000, 0x00010002, {0x02, 0x00, 0xEE}},
  };
  for (const Case& c : cases) {
    // Room for indices 0 to 63 and four bytes more. Index 3 at base 0x2000 lands at 0x2030, and
    // the low byte is stored first.
    uint8_t* memory = platform::Linear(c.base, 16 * 64 + 4);
    ASSERT_NE(memory, nullptr);
    std::memset(memory, 0xEE, 16 * 64 + 4);
    c.store(c.index, c.base, c.value);
    for (size_t i = 0; i < c.bytes.size(); ++i) {
      EXPECT_EQ(memory[16 * c.index + i], c.bytes[i]) << "index " << c.index << " byte " << i;
    }
    int touched = 0;
    for (uint32_t i = 0; i < 16 * 64 + 4; ++i) touched += memory[i] != 0xEE;
    EXPECT_EQ(touched, static_cast<int>(c.bytes.size()) - 1) << "nothing else is written";
  }
}

}  // namespace
