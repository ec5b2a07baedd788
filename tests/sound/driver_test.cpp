// driver_test.cpp -- the Sound Blaster driver's register traffic through the machine,
// the DMA buffer's placement, the reset and busy limits, the interrupt handler, and
// the bytes the card plays.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "machine/pc.h"
#include "tests/sound/module_builder.h"
#include "tests/sound/sound_fixture.h"

namespace {

// Runs the sound driver against an emulated PC and checks its port traffic, its global state and
// the bytes the card plays. In DriverTest a Tap sits on the bus between driver and devices: it
// stores each access as one of these records, passes it on, and the tests compare the log with
// literal lists. FakeDspTest maps a scripted DSP over the card's ports instead, to decide when it
// answers or stays busy. Driver state such as soundActive and halfOffset is global, so loops that
// start the driver once per case call ResetSoundSystem first.
struct Access {
  char kind;  // 'w' write, 'r' read
  uint16_t port;
  uint8_t value;
  friend bool operator==(const Access&, const Access&) = default;
};

// Lets gtest print a mismatching log entry as text such as "w 22C D1" instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Access& a) {
  char text[32];
  std::snprintf(text, sizeof text, "%c %03X %02X", a.kind, a.port, a.value);
  return os << text;
}

// Sits on the bus in front of the machine's devices and records every access to them.
class Tap : public pc::PortDevice {
 public:
  // The device is looked up on each access. A null result means nobody is at the port: reads then
  // give 0xFF, and writes are logged but go nowhere.
  explicit Tap(std::function<pc::PortDevice*(uint16_t)> behind) : behind_(std::move(behind)) {}
  uint8_t in(uint16_t port) override {
    pc::PortDevice* d = behind_(port);
    uint8_t v = d ? d->in(port) : 0xFF;
    // A read can be logged only once the device has supplied its value; a write is logged before
    // it is passed on.
    log.push_back({'r', port, v});
    return v;
  }
  void out(uint16_t port, uint8_t value) override {
    log.push_back({'w', port, value});
    if (pc::PortDevice* d = behind_(port)) d->out(port, value);
  }
  // Leaves the reads out, so a test can demand an exact write sequence without knowing how often
  // the driver polled a status port in between.
  std::vector<Access> writes() const {
    std::vector<Access> w;
    for (const Access& a : log) {
      if (a.kind == 'w') w.push_back(a);
    }
    return w;
  }
  std::vector<Access> log;

 private:
  std::function<pc::PortDevice*(uint16_t)> behind_;
};

// A DSP that answers 0xAA on the n-th read of its data port after the reset, and
// reads busy for the first `busyReads` polls of every byte written.
class FakeDsp : public pc::PortDevice {
 public:
  // Counted from 1, because dataReads is incremented before the comparison; 0 therefore means the
  // DSP does not answer.
  uint32_t answerOnRead = 1;
  // Compared with statusReads, which a write does not reset: a test has to clear that counter to
  // make the DSP busy again.
  uint32_t busyReads = 0;
  uint32_t dataReads = 0, statusReads = 0;
  std::vector<uint8_t> written;
  uint8_t in(uint16_t port) override {
    if (port == 0x22A) return ++dataReads == answerOnRead ? 0xAA : 0x00;
    // Bit 7 of the write-status port means busy, so 0xFF is busy and 0x7F ready. With busyReads =
    // 3 the fourth poll is the first ready one.
    if (port == 0x22C) return statusReads++ < busyReads ? 0xFF : 0x7F;
    return 0xFF;
  }
  void out(uint16_t port, uint8_t value) override {
    if (port == 0x22C) written.push_back(value);
  }
};

class DriverTest : public test::SoundTest {
 protected:
  explicit DriverTest(bool card = true) : SoundTest(card) {}
  // The tap goes in last, so nothing done during set-up appears in the log a test starts with.
  void SetUp() override {
    SoundTest::SetUp();
    // The BIOS's 18.2 Hz tick would add its own end-of-interrupt writes to the log.
    machine().pic().out(0x21, static_cast<uint8_t>(machine().pic().imr() | 0x01));
    TapThePorts();
  }
  // The offsets live in a function-level static that outlasts the fixture; uncleared, they would
  // satisfy WaitForBlocks in the next test at once.
  void TearDown() override {
    probeOffsets().clear();
    SoundTest::TearDown();
  }
  // The ports routed in the lambda and those mapped below must agree: one mapped but not routed
  // would read 0xFF and lose its writes. 0x81 to 0x83 and 0x87 are the DMA page registers, which
  // lie apart from the controller's own ports.
  void TapThePorts() {
    pc::Machine& m = machine();
    tap_ = std::make_unique<Tap>([&m](uint16_t port) -> pc::PortDevice* {
      if (port <= 0x0F || port == 0x81 || port == 0x82 || port == 0x83 || port == 0x87) return &m.dma();
      if (port == 0x20 || port == 0x21) return &m.pic();
      if (port >= 0x226 && port <= 0x22F) return m.dsp();
      return nullptr;
    });
    m.bus().map(0x00, 0x0F, tap_.get());
    for (uint16_t p : {0x81, 0x82, 0x83, 0x87}) m.bus().map(p, p, tap_.get());
    m.bus().map(0x20, 0x21, tap_.get());
    m.bus().map(0x226, 0x22F, tap_.get());
  }
  // Re-attaches the platform with DOS memory first..end (paragraphs).
  void DosArea(uint16_t first, uint16_t end) { platform::Attach({machine_.get(), {dir_.path()}, &console_}, first, end); }

  // The handler installed in place of SoundInterrupt records halfOffset after each run.
  static std::vector<uint32_t>& probeOffsets() {
    static std::vector<uint32_t> offsets;
    return offsets;
  }
  // A static function without parameters, since its address goes into the interrupt vector; that
  // is also why the results sit in a static. It calls the real handler, so the acknowledges still
  // reach the log.
  static void Probe() {
    platform::EnterHandler();
    SoundInterrupt();
    probeOffsets().push_back(halfOffset);
    platform::LeaveHandler();
  }
  // Call this after InitSound(1), which puts SoundInterrupt into the same vector and would
  // displace the probe.
  void InstallProbe() { platform::SetVector(kSoundVector, platform::HandlerAddress(Probe)); }
  void WaitForBlocks(size_t n) {
    // The wait may also end on another interrupt, hence the loop on the recorded count. The guard
    // turns a silent card into a failure rather than a hang, but the assertion leaves only this
    // helper, not the calling test.
    for (int guard = 0; probeOffsets().size() < n; ++guard) {
      ASSERT_LT(guard, 10000) << "the card stopped interrupting";
      platform::WaitForInterrupt();
    }
  }
  // Copies both halves of the DMA buffer, so later interrupts don't alter what is compared.
  // dmaAddress must have been set by InitSound(1).
  std::vector<uint8_t> Buffer() const {
    const uint8_t* p = platform::Linear(dmaAddress, kDmaBufferBytes);
    return std::vector<uint8_t>(p, p + kDmaBufferBytes);
  }

  // The bus is handed only the raw pointer, so the tap must exist for as long as ports are
  // accessed.
  std::unique_ptr<Tap> tap_;
};

TEST_F(DriverTest, InitSoundProgramsCardDmaAndInterruptControllerInOrder) {
  const platform::Vector bios = platform::GetVector(kSoundVector);
  // Taken before InitSound, which changes the mask; the expected write is this value with bit 7
  // cleared and the other lines kept.
  const uint8_t mask = machine().pic().imr();
  InitSound(1);
  EXPECT_EQ(console_.text(), "SFX_INIT: Sound card initialisation\n");
  ASSERT_EQ(dmaAddress, 0x10000u) << "the first block of the DOS area";
  // The order is part of the contract: the DMA channel is masked while its address and count
  // change, and the flip-flop is cleared so that the low byte goes first. Lengths are sent as one
  // less than the byte count: the block of 370 as 369 = 0x171, the buffer of 740 as 739 = 0x2E3.
  // Mode 0x59 selects channel 1, single transfers, auto-init, memory to device.
  const std::vector<Access> expected = {
      {'w', 0x226, 0x01}, {'w', 0x226, 0x00},                                          // reset
      {'w', 0x22C, 0x40}, {'w', 0x22C, 211},                                           // time constant
      {'w', 0x22C, 0xD0}, {'w', 0x22C, 0xD9}, {'w', 0x22C, 0xDA},                      // halt
      {'w', 0x021, static_cast<uint8_t>(mask & ~0x80)},                                // IRQ 7 unmasked
      {'w', 0x22C, 0x48}, {'w', 0x22C, 0x71}, {'w', 0x22C, 0x01}, {'w', 0x22C, 0x1C},  // 369, auto-init
      {'w', 0x00A, 0x05}, {'w', 0x00C, 0x00}, {'w', 0x00B, 0x59},                      // mask, flip-flop, mode
      {'w', 0x002, 0x00}, {'w', 0x002, 0x00}, {'w', 0x083, 0x01},                      // address 0x010000
      {'w', 0x003, 0xE3}, {'w', 0x003, 0x02}, {'w', 0x00A, 0x01},                      // count 739, unmask
      {'w', 0x22C, 0xD4}, {'w', 0x22C, 0xD1},                                          // continue, speaker
  };
  EXPECT_EQ(tap_->writes(), expected);

  // The acknowledges come before the time constant; the mask is read before it is written.
  std::vector<Access> reads;
  for (const Access& a : tap_->log) {
    // Polls of the data and write-status ports are dropped because their number is not fixed here.
    // The values are zeroed, as only the order of the remaining reads matters.
    if (a.kind == 'r' && a.port != 0x22A && a.port != 0x22C) reads.push_back({'r', a.port, 0});
  }
  const std::vector<Access> readsExpected = {{'r', 0x22E, 0}, {'r', 0x22F, 0}, {'r', 0x021, 0}};
  EXPECT_EQ(reads, readsExpected);

  // Follows from the time constant: 1000000 / (256 - 211) = 1000000 / 45 = 22222.
  EXPECT_EQ(sampleRate, 22222);
  EXPECT_EQ(blockSize, 370u);
  EXPECT_EQ(halfOffset, 0u);
  EXPECT_EQ(soundActive, 1);
  // 0x80 is the midpoint of unsigned 8-bit sound, so the card plays silence until the first block
  // has been mixed.
  EXPECT_EQ(Buffer(), std::vector<uint8_t>(740, 0x80));
  EXPECT_EQ(platform::GetVector(kSoundVector).offset, platform::HandlerAddress(SoundInterrupt).offset);
  EXPECT_EQ(savedSoundVector.offset, bios.offset);
  EXPECT_EQ(savedSoundVector.selector, bios.selector);

  pc::Dsp& dsp = *machine().dsp();
  EXPECT_EQ(dsp.timeConstant(), 211);
  EXPECT_EQ(dsp.rateHz(), 22222u);
  EXPECT_EQ(dsp.blockLength(), 369);
  EXPECT_TRUE(dsp.autoInit());
  EXPECT_FALSE(dsp.paused());
  EXPECT_TRUE(dsp.speakerOn());
  const pc::Dma::Channel& ch = machine().dma().channel(1);
  EXPECT_EQ(ch.baseCount, 739);
  EXPECT_EQ(ch.mode, 0x59);
  EXPECT_FALSE(ch.masked);
}

// The DMA address counter has 16 bits and does not carry into the page register, so the buffer
// must lie within one 64K page. It takes 740 bytes rounded up to 47 paragraphs, 752 bytes. From
// 0x1FD20 it would run to 0x20010 and cross, so the next block, starting at 0x20010, is used.
TEST_F(DriverTest, BufferThatWouldCrossA64KPageIsKeptAndAnotherAllocated) {
  const struct {
    uint16_t dosFirst;
    uint32_t address;   // the buffer's linear address
    uint32_t nextFree;  // where DOS memory continues
  } cases[] = {
      {0x1000, 0x10000, 0x102F0},
      {0x1FD1, 0x1FD10, 0x20000},  // low 16 bits 64784: the 752 bytes end at the page end
      {0x1FD2, 0x20010, 0x20300},  // 64800: rejected and left allocated
      {0x2FD0, 0x2FD00, 0x2FFF0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dosFirst);
    DosArea(c.dosFirst, 0x9F00);
    ResetSoundSystem();
    InitSound(1);
    EXPECT_EQ(dmaAddress, c.address);
    // A small further allocation shows where DOS memory goes on, which proves that a rejected
    // block was not given back.
    EXPECT_EQ(AllocateDosMemory(16), c.nextFree);
    const pc::Dma::Channel& ch = machine().dma().channel(1);
    // The linear address splits into page and offset: 0x20010 becomes page 2 and base address
    // 0x0010.
    EXPECT_EQ(ch.page, c.address >> 16);
    EXPECT_EQ(ch.baseAddress, c.address & 0xFFFF);
    InitSound(0);
  }
}

// The second case has exactly 47 paragraphs: the first allocation succeeds but crosses a page, and
// the next one finds nothing left.
TEST_F(DriverTest, NoDosMemoryEndsTheProgramAfterTouchingOnlyTheReset) {
  const struct {
    const char* what;
    uint16_t first, end;
  } cases[] = {
      {"no DOS memory at all", 0x1000, 0x1000},
      {"only a block that crosses a page", 0x1FD2, 0x1FD2 + 47},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DosArea(c.first, c.end);
    ResetSoundSystem();
    // Console text and log pile up over the cases, so both are emptied before the exact
    // comparisons below.
    console_.clear();
    tap_->log.clear();
    const platform::Vector before = platform::GetVector(kSoundVector);
    // Stays -1 if InitSound returns normally, so a missing program exit fails the status check.
    int status = -1;
    try {
      InitSound(1);
    } catch (const platform::ProgramExit& e) {
      status = e.status;
    }
    EXPECT_EQ(status, 255);
    EXPECT_EQ(console_.text(), "SFX_INIT: Sound card initialisation\nABNORMAL TERMINATION\r\n");
    const std::vector<Access> reset = {{'w', 0x226, 1}, {'w', 0x226, 0}};
    EXPECT_EQ(tap_->writes(), reset);
    EXPECT_EQ(platform::GetVector(kSoundVector).offset, before.offset);
    EXPECT_EQ(soundActive, 0);
  }
}

// The stop sequence is speaker off (0xD3), halt (0xD0) and leaving auto-init (0xD9, 0xDA),
// followed by masking IRQ 7. No DMA port is written.
TEST_F(DriverTest, InitSoundOffStopsTheCardOnceAndLeavesTheDmaChannel) {
  const platform::Vector bios = platform::GetVector(kSoundVector);
  InitSound(1);
  // Read while the driver runs, with bit 7 clear, so the expected write shows that bit being set
  // again.
  const uint8_t mask = machine().pic().imr();
  tap_->log.clear();
  InitSound(0);
  const std::vector<Access> expected = {
      {'w', 0x22C, 0xD3}, {'w', 0x22C, 0xD0}, {'w', 0x22C, 0xD9}, {'w', 0x22C, 0xDA},
      {'w', 0x021, static_cast<uint8_t>(mask | 0x80)},
  };
  EXPECT_EQ(tap_->writes(), expected);
  EXPECT_EQ(soundActive, 0);
  EXPECT_EQ(platform::GetVector(kSoundVector).offset, bios.offset);
  EXPECT_FALSE(machine().dsp()->speakerOn());
  EXPECT_FALSE(machine().dma().channel(1).masked) << "the channel keeps its settings";

  tap_->log.clear();
  InitSound(0);
  EXPECT_TRUE(tap_->log.empty()) << "the second call does nothing";
}

// Switching off from a fresh start must not print the initialisation line either.
TEST_F(DriverTest, InitSoundOffWithoutARunningDriverDoesNothing) {
  InitSound(0);
  EXPECT_TRUE(tap_->log.empty());
  EXPECT_EQ(console_.text(), "");
}

// The inactive pass keeps the card running and interrupting with soundActive at 0: the handler
// must still acknowledge and switch halves, but leave the buffer, the rows and the voice position
// alone.
TEST_F(DriverTest, InterruptsAlternateTheHalvesAndRunTheSoundSystemOnlyWhileActive) {
  for (bool active : {true, false}) {
    SCOPED_TRACE(active ? "active" : "inactive");
    ResetSoundSystem();
    probeOffsets().clear();
    BuildTables();
    // A sample of constant bytes makes each mixed byte the same, whatever the voice's position:
    // 0xC0 is 64 above the midpoint and gives 63 at level 63.
    SetInstrument(1, std::vector<uint8_t>(4000, 0xC0), 100, 3000);
    InitSound(1);
    InstallProbe();
    StartVoice(40, 1, 48, 63);
    StartMusic();
    // Has to follow InitSound(1), which sets the flag to 1.
    soundActive = active ? 1 : 0;
    tap_->log.clear();
    WaitForBlocks(6);
    // halfOffset starts at 0 and is switched by each interrupt, so the first value recorded is
    // 370.
    EXPECT_EQ(probeOffsets(), (std::vector<uint32_t>{370, 0, 370, 0, 370, 0}));
    // Each interrupt acknowledges the DSP first and ends at the 8259 last.
    int acks = 0, eois = 0;
    for (const Access& a : tap_->log) {
      if (a.kind == 'r' && a.port == 0x22E) ++acks;
      if (a.kind == 'w' && a.port == 0x20 && a.value == 0x20) ++eois;
    }
    EXPECT_EQ(acks, 6);
    EXPECT_EQ(eois, 6);
    const std::vector<uint8_t> buffer = Buffer();
    if (active) {
      EXPECT_EQ(buffer, std::vector<uint8_t>(740, 143)) << "(63 >> 2) + 128 in both halves";
      EXPECT_EQ(rowTicks, 1u) << "one row after five blocks, then one block more";
      EXPECT_GT(Voice[40].position, 0u);
    } else {
      EXPECT_EQ(buffer, std::vector<uint8_t>(740, 0x80));
      EXPECT_EQ(rowTicks, 0u);
      EXPECT_EQ(Voice[40].position, 0u);
    }
    InitSound(1);  // so that InitSound(0) has a running driver to stop
    InitSound(0);
  }
}

// What the card played, byte by byte.
class Played : public pc::AudioSink {
 public:
  // May be called with pieces of varying length; they are joined, so the test can index the output
  // as one stream.
  void samples(pc::Nanos, pc::Nanos period, const uint8_t* data, size_t count) override {
    periods.push_back(period);
    bytes.insert(bytes.end(), data, data + count);
  }
  std::vector<uint8_t> bytes;
  std::vector<pc::Nanos> periods;
};

TEST_F(DriverTest, CardPlaysTheSilenceFillThenEachBlockTheInterruptMixed) {
  Played played;
  machine().dsp()->setSink(&played);
  BuildTables();
  std::vector<uint8_t> sample(4000);
  // Alternating bytes give a square wave with just two output values: 0xC0 mixes to 63 and plays
  // as 15 + 128 = 143; 0x40 mixes to -63 and plays as -16 + 128 = 112, since the shift rounds
  // down.
  for (size_t i = 0; i < sample.size(); ++i) sample[i] = static_cast<uint8_t>(i & 1 ? 0xC0 : 0x40);
  SetInstrument(1, sample, 1, 4000);
  InitSound(1);
  InstallProbe();
  StartVoice(33, 1, 41, 63);  // about one byte per sample
  const pc::Nanos start = machine().clock().now();
  WaitForBlocks(60);
  // Brings the card's output up to the present clock, so that the byte count and the elapsed time
  // cover the same span.
  machine().dsp()->update();
  const double seconds = static_cast<double>(machine().clock().now() - start) / 1e9;
  ASSERT_GE(played.bytes.size(), 60u * 370);
  EXPECT_NEAR(played.bytes.size() / seconds, 22222, 60);
  for (pc::Nanos period : played.periods) EXPECT_EQ(period, 45000u);  // 22222 Hz
  // Only the first half is heard as silence: the interrupt at its end already mixes into the
  // second half, which the card plays next.
  EXPECT_EQ(std::vector<uint8_t>(played.bytes.begin(), played.bytes.begin() + 370), std::vector<uint8_t>(370, 0x80));
  // From the second block on the card plays the mixed square wave: bytes of +-63 / 4.
  for (size_t i = 370; i < played.bytes.size(); ++i) {
    ASSERT_TRUE(played.bytes[i] == 143 || played.bytes[i] == 112) << "byte " << i << ": " << int{played.bytes[i]};
  }
  InitSound(0);
  // Played is a local object, so the DSP must let go of it before the test returns.
  machine().dsp()->setSink(nullptr);
}

// --- Reset and write limits, against a DSP of the test's own --------------------------

class FakeDspTest : public test::SoundTest {
 protected:
  // Only the card's ports are replaced; DMA and interrupt controller stay the machine's own.
  // basePort is set by hand because some tests call DspReset and DspWrite without InitSound.
  void SetUp() override {
    SoundTest::SetUp();
    machine().bus().map(0x226, 0x22F, &fake_);
    basePort = kSoundBasePort;
  }
  FakeDsp fake_;
};

// The reset makes up to 65536 reads, but an answer on the last of them comes too late: with
// answerOnRead = 65536 the 0xAA is read and the result is still 0.
TEST_F(FakeDspTest, ResetCountsOnlyAnAnswerWithinTheFirst65535Reads) {
  const struct {
    uint32_t answerOnRead;
    uint8_t result;
    uint32_t reads;
  } cases[] = {{1, 1, 1}, {65535, 1, 65535}, {65536, 0, 65536}, {70000, 0, 65536}};
  for (const auto& c : cases) {
    fake_.answerOnRead = c.answerOnRead;
    fake_.dataReads = 0;
    const pc::Nanos before = machine().clock().now();
    EXPECT_EQ(DspReset(), c.result) << "answer on read " << c.answerOnRead;
    EXPECT_EQ(fake_.dataReads, c.reads) << "answer on read " << c.answerOnRead;
    // Measured on the emulated clock in nanoseconds, so the host's speed has no influence.
    EXPECT_GE(machine().clock().now() - before, pc::Nanos{5'000'000}) << "5 ms between 1 and 0";
  }
}

// A write needs one poll more than the busy ones: 65534 busy polls are followed by success on poll
// 65535. With 65535 busy polls, poll 65536 reads ready but the byte is dropped all the same.
TEST_F(FakeDspTest, DspWriteGivesUpAfter65535BusyReads) {
  const struct {
    uint32_t busyReads;
    bool written;
    uint32_t reads;
  } cases[] = {{0, true, 1}, {3, true, 4}, {65534, true, 65535}, {65535, false, 65536}, {100000, false, 65536}};
  for (const auto& c : cases) {
    fake_.busyReads = c.busyReads;
    fake_.statusReads = 0;
    fake_.written.clear();
    DspWrite(0x5A);
    EXPECT_EQ(fake_.written, c.written ? std::vector<uint8_t>{0x5A} : std::vector<uint8_t>{}) << c.busyReads;
    EXPECT_EQ(fake_.statusReads, c.reads) << c.busyReads;
  }
}

TEST_F(FakeDspTest, CardThatNeverAnswersLeavesTheDriverOff) {
  fake_.answerOnRead = 0;  // never
  InitSound(1);
  EXPECT_EQ(console_.text(), "SFX_INIT: Sound card initialisation\n");
  EXPECT_EQ(soundActive, 0);
  EXPECT_EQ(sampleRate, 0);
  EXPECT_EQ(blockSize, 0u);
  // The fake records only bytes sent to 0x22C, so the two reset writes to 0x226 don't count here.
  EXPECT_TRUE(fake_.written.empty());
}

// Uses the same tap on a machine built without the card, so the attempts to find one can still be
// counted.
class NoCardTest : public DriverTest {
 protected:
  NoCardTest() : DriverTest(/*card=*/false) {}
};

TEST_F(NoCardTest, OneLineAndTheDriverStaysOff) {
  const platform::Vector before = platform::GetVector(kSoundVector);
  const uint8_t mask = machine().pic().imr();
  InitSound(1);
  EXPECT_EQ(console_.text(), "SFX_INIT: Sound card initialisation\n");
  EXPECT_EQ(soundActive, 0);
  EXPECT_EQ(sampleRate, 0);
  EXPECT_EQ(blockSize, 0u);
  EXPECT_EQ(dmaAddress, 0u);
  EXPECT_EQ(platform::GetVector(kSoundVector).offset, before.offset);
  EXPECT_EQ(machine().pic().imr(), mask);
  const std::vector<Access> reset = {{'w', 0x226, 1}, {'w', 0x226, 0}};
  EXPECT_EQ(tap_->writes(), reset);
  size_t dataReads = 0;
  for (const Access& a : tap_->log) dataReads += a.kind == 'r' && a.port == 0x22A;
  // No 0xAA ever arrives, so the reset uses up its full number of reads.
  EXPECT_EQ(dataReads, 65536u);

  // The rest of start-up goes on: the tables, the music, the voices.
  tap_->log.clear();
  BuildSoundTables();
  dir_.write("gtheme01.dm", test::TinyTune());
  EXPECT_TRUE(LoadModule("gtheme01.dm"));
  StartMusic();
  StartVoice(40, 0, 48, 30);
  EXPECT_EQ(IsVoiceActive(40), 1);
  InitSound(0);
  // Music and voices keep their state without a card, and neither they nor InitSound(0) may touch
  // a tapped port once the driver is off.
  EXPECT_TRUE(tap_->log.empty());
}

}  // namespace
