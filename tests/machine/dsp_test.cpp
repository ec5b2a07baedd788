// dsp_test.cpp -- the sound card as the driver programs it: reset, commands, DMA output, IRQ 7.
#include "machine/dsp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/pc.h"

namespace pc {
namespace {

// Runs a simulated machine as the sound driver would and checks the card's answers, the bytes it
// plays and the exact times of its interrupts. Tests talk to the card through port reads and
// writes; the card fetches bytes over DMA channel 1 and hands them to the Recorder, while a
// finished block raises IRQ 7 and runs soundInterrupt, which refills half of the buffer. Time is
// the machine's own clock, moved on by port reads, delays and waits, so times can be compared for
// equality in nanoseconds. Most output tests begin with initSound, whose return value is the
// origin for later times.
constexpr Nanos kUs = 1000;
constexpr Nanos kMs = 1000 * kUs;
constexpr Nanos kPeriod = 45 * kUs;  // time constant 211
constexpr uint32_t kBlock = 370;
constexpr Nanos kBlockTime = kBlock * kPeriod;  // 16.65 ms
constexpr uint32_t kBuffer = 0x2A5F0;          // linear address of the 740-byte buffer
constexpr FarAddress kHandler{0x0008, 0x4000};

// Collects what the card plays. Each batch carries one start time, so samples spreads the bytes
// from there at kPeriod; the period the card reports is kept apart, letting a test check that
// assumption.
class Recorder : public AudioSink {
 public:
  struct Byte {
    Nanos time;
    uint8_t value;
  };
  void samples(Nanos time, Nanos period, const uint8_t* data, size_t count) override {
    periods.push_back(period);
    for (size_t i = 0; i < count; ++i) played.push_back({time + i * kPeriod, data[i]});
  }
  std::vector<uint8_t> values() const {
    std::vector<uint8_t> v;
    for (const Byte& b : played) v.push_back(b.value);
    return v;
  }
  std::vector<Byte> played;  // times assume the period of time constant 211
  std::vector<Nanos> periods;
};

// The bytes the handler writes for its n-th interrupt (n from 1).
uint8_t pattern(size_t n, uint32_t i) { return static_cast<uint8_t>(n * 37 + i * 3); }

// What the card plays in its first `blocks` blocks: the silence the buffer was filled
// with, then block n + 1 carries what the handler of interrupt n wrote.
std::vector<uint8_t> expectedStream(size_t blocks) {
  // The first block plays before a handler has filled it, hence 370 bytes of 0x80; for blocks = 3
  // the patterns of interrupts 1 and 2 follow.
  std::vector<uint8_t> v(kBlock, 0x80);
  for (size_t n = 1; n < blocks; ++n) {
    for (uint32_t i = 0; i < kBlock; ++i) v.push_back(pattern(n, i));
  }
  return v;
}

// The sound driver's register traffic, sent through the machine's interrupt points
// exactly as the program sends it.
class SoundTest : public ::testing::Test {
 protected:
  // The default argument lets the test framework build the fixture without arguments, while
  // NoCardTest passes false. Without a card dsp() is null and no sink is attached.
  explicit SoundTest(bool card = true) : machine_(config(card)) {
    if (Dsp* dsp = machine_.dsp()) dsp->setSink(&sink_);
  }
  static Machine::Config config(bool card) {
    Machine::Config c;
    c.soundCard = card;
    return c;
  }
  Machine& m() { return machine_; }
  Dsp& dsp() { return *machine_.dsp(); }
  Nanos now() { return machine_.clock().now(); }

  // DspWrite: polls base+0xC until bit 7 is clear, then writes. Returns the time of
  // the write, or kNever when the DSP stayed busy.
  Nanos dspWrite(uint8_t value) {
    for (int i = 0; i < 65535; ++i) {
      if (!(m().in(0x22C) & 0x80)) {
        Nanos t = now();
        m().out(0x22C, value);
        return t;
      }
    }
    m().in(0x22C);
    return kNever;
  }
  // DspReset: the number of reads of base+0xA up to the 0xAA, or -1 when it failed.
  int dspReset() {
    m().out(0x226, 1);
    m().delay(5 * kMs);
    m().out(0x226, 0);
    for (int i = 0; i < 65536; ++i) {
      if (m().in(0x22A) == 0xAA) return i < 65535 ? i + 1 : -1;
    }
    return -1;
  }
  std::vector<uint8_t> answers() {
    std::vector<uint8_t> v;
    while (m().in(0x22E) & 0x80) v.push_back(m().in(0x22A));
    return v;
  }
  void programDma(uint32_t linear, uint16_t count = 2 * kBlock - 1, uint8_t mode = 0x59) {
    m().out(0x0A, 0x05);
    m().out(0x0C, 0x00);
    m().out(0x0B, mode);
    m().out(0x02, static_cast<uint8_t>(linear));
    m().out(0x02, static_cast<uint8_t>(linear >> 8));
    m().out(0x83, static_cast<uint8_t>(linear >> 16));
    m().out(0x03, static_cast<uint8_t>(count));
    m().out(0x03, static_cast<uint8_t>(count >> 8));
    m().out(0x0A, 0x01);
  }
  void hook(bool on) {
    uint8_t mask = m().in(0x21);
    // Interrupts stay off while vector and mask change, so IRQ 7 cannot arrive through a half-made
    // setup.
    m().cpu().setInterruptFlag(false);
    if (on) {
      m().cpu().defineCode(kHandler, [this] { soundInterrupt(); });
      // Kept for hook(false), which must therefore follow a hook(true).
      saved_ = m().cpu().vector(0x0F);
      m().cpu().setVector(0x0F, kHandler);
      mask &= ~0x80;
    } else {
      m().cpu().setVector(0x0F, saved_);
      mask |= 0x80;
    }
    m().out(0x21, mask);
    m().cpu().setInterruptFlag(true);
    m().service();
  }
  void haltOutput() {
    dspWrite(0xD0);
    dspWrite(0xD9);
    dspWrite(0xDA);
  }
  // InitSound(on) after a successful reset; returns the time the 0x1C was written.
  Nanos initSound() {
    EXPECT_GT(dspReset(), 0);
    std::memset(m().memory().raw() + kBuffer, 0x80, 2 * kBlock);
    m().in(0x22E);
    m().in(0x22F);
    dspWrite(0x40);
    dspWrite(211);
    haltOutput();
    hook(true);
    dspWrite(0x48);
    // The length goes low byte first and is one less than the block: 0x0171 = 369 for 370 bytes.
    dspWrite(0x71);
    dspWrite(0x01);
    // Output starts before the DMA channel is programmed. That works because the first byte is due
    // one period, 45 us, later, and the channel is open by then.
    Nanos start = dspWrite(0x1C);
    programDma(kBuffer);
    dspWrite(0xD4);
    dspWrite(0xD1);
    return start;
  }
  void initSoundOff() {
    dspWrite(0xD3);
    haltOutput();
    hook(false);
  }
  // The driver's handler: acknowledge, take the other half, fill it, end the interrupt.
  void soundInterrupt() {
    // Recorded first, before the port reads below move the clock; the new size is also the
    // interrupt number n that pattern uses.
    irqs_.push_back(now());
    if (acknowledge_) m().in(0x22E);
    // Bit 2 clear and channel bits 0: this unmasks DMA channel 0 and leaves channel 1 as it is.
    m().out(0x0A, 0x20);
    // Interrupt 1 moves the offset from 0 to 370, interrupt 2 back to 0. That is the half the card
    // plays next, so filling must finish before its first byte is fetched one period later.
    halfOffset_ = kBlock - halfOffset_;
    for (uint32_t i = 0; i < kBlock; ++i) m().memory().raw()[kBuffer + halfOffset_ + i] = pattern(irqs_.size(), i);
    m().out(0x20, 0x20);
  }
  // Waits until the handler has run n times in all; fails the test instead of
  // waiting for ever when the card has stopped.
  void waitForIrqs(size_t n) {
    // Allows the blocks still missing plus one and 100 ms: with one of three interrupts in, 3 *
    // 16.65 + 100 = 149.95 ms. The min keeps the unsigned difference from wrapping when more than
    // n have come.
    Nanos limit = now() + (n - std::min(n, irqs_.size()) + 1) * kBlockTime + 100 * kMs;
    while (irqs_.size() < n) {
      if (now() > limit) throw std::runtime_error("IRQ " + std::to_string(irqs_.size() + 1) + " never came");
      m().waitForInterrupt();
    }
  }
  Machine machine_;
  Recorder sink_;
  std::vector<Nanos> irqs_;
  uint32_t halfOffset_ = 0;
  bool acknowledge_ = true;
  FarAddress saved_;
};

// --- Reset ---------------------------------------------------------------------

TEST_F(SoundTest, ResetAnswersAfterTwentyMicroseconds) {
  // The first two reads of the poll find nothing; the third waits for the answer, 20 us
  // after the release (which came 5 ms in), and costs its bus cycle.
  EXPECT_EQ(dspReset(), 3);
  EXPECT_EQ(now(), 5 * kMs + 20 * kUs + 1 * kUs);
  EXPECT_EQ(answers(), std::vector<uint8_t>{}) << "one 0xAA per reset";
  EXPECT_EQ(m().in(0x22A), 0xAA) << "with nothing waiting the last byte reads again";
}

struct ReadyCase {
  std::string name;
  uint16_t port;
  Nanos after;  // since the 0 was written to base+6
  uint8_t mask, expected;
};

class ResetTimingTest : public SoundTest, public ::testing::WithParamInterface<ReadyCase> {};

TEST_P(ResetTimingTest, AnswerWaitsInTheReadBufferFromTwentyMicroseconds) {
  const ReadyCase& rc = GetParam();
  m().out(0x226, 1);
  m().delay(5 * kMs);
  m().out(0x226, 0);
  m().delay(rc.after);
  EXPECT_EQ(m().in(rc.port) & rc.mask, rc.expected);
}

// Each register is read 1 ns before the 20 us edge and exactly on it, which fixes the edge as
// inclusive.
INSTANTIATE_TEST_SUITE_P(
    Edges, ResetTimingTest,
    ::testing::Values(ReadyCase{"StatusBeforeReady", 0x22E, 19'999, 0x80, 0x00},
                      ReadyCase{"StatusWhenReady", 0x22E, 20'000, 0x80, 0x80},
                      ReadyCase{"DataBeforeReady", 0x22A, 19'999, 0xFF, 0xFF},
                      ReadyCase{"DataWhenReady", 0x22A, 20'000, 0xFF, 0xAA},
                      ReadyCase{"BusyBeforeReady", 0x22C, 19'999, 0x80, 0x80},
                      ReadyCase{"FreeWhenReady", 0x22C, 20'000, 0x80, 0x00}),
    [](const auto& info) { return info.param.name; });

TEST_F(SoundTest, SecondResetDoesNotAnswerWithTheFirstOnesByte) {
  ASSERT_GT(dspReset(), 0);
  m().out(0x226, 1);
  m().out(0x226, 0);
  // The 0xAA read earlier would repeat here if the reset had not dropped it.
  EXPECT_EQ(m().in(0x22A), 0xFF);
  m().delay(20 * kUs);
  EXPECT_EQ(m().in(0x22A), 0xAA);
}

TEST_F(SoundTest, BytesWrittenDuringResetAreLostAndBusyLastsTwoMicroseconds) {
  m().out(0x226, 1);
  EXPECT_TRUE(m().in(0x22C) & 0x80);
  m().out(0x22C, 0xE1);
  m().out(0x226, 0);
  m().out(0x22C, 0xE1);
  m().delay(20 * kUs);
  // Had either 0xE1 been taken, the version bytes 0x02 and 0x01 would follow.
  EXPECT_EQ(answers(), std::vector<uint8_t>{0xAA});

  EXPECT_FALSE(m().in(0x22C) & 0x80);
  m().out(0x22C, 0xD1);
  const Nanos written = now();
  EXPECT_TRUE(m().in(0x22C) & 0x80);   // at the write
  EXPECT_TRUE(m().in(0x22C) & 0x80);   // 1 us after it
  EXPECT_FALSE(m().in(0x22C) & 0x80);  // 2 us after it
  EXPECT_EQ(now(), written + 3 * kUs);
  EXPECT_TRUE(dsp().speakerOn());
}

struct AnswerCase {
  std::string name;
  std::vector<uint8_t> sent;
  std::vector<uint8_t> answer;
};

class DspCommandTest : public SoundTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(DspCommandTest, AnswersAndDataBytesStayInStep) {
  ASSERT_GT(dspReset(), 0);
  for (uint8_t b : GetParam().sent) ASSERT_NE(dspWrite(b), kNever);
  EXPECT_EQ(answers(), GetParam().answer);
}

// The 0xE1 bytes after a command are bait: with 0x48, the first two are its data and only the
// third asks for the version. A command taking too few would produce extra answers, one taking too
// many would give none. Identification returns the inverse of its data byte, 0xA5 for 0x5A.
INSTANTIATE_TEST_SUITE_P(
    Commands, DspCommandTest,
    ::testing::Values(AnswerCase{"Version", {0xE1}, {0x02, 0x01}},
                      AnswerCase{"Identification", {0xE0, 0x5A}, {0xA5}},
                      AnswerCase{"DirectOutputTakesOneByte", {0x10, 0xE1, 0xE1}, {0x02, 0x01}},
                      AnswerCase{"TimeConstantTakesOneByte", {0x40, 0xE1, 0xE1}, {0x02, 0x01}},
                      AnswerCase{"BlockLengthTakesTwoBytes", {0x48, 0xE1, 0xE1, 0xE1}, {0x02, 0x01}},
                      AnswerCase{"SpeakerStatusOn", {0xD1, 0xD8}, {0xFF}},
                      AnswerCase{"SpeakerStatusOff", {0xD1, 0xD3, 0xD8}, {0x00}}),
    [](const auto& info) { return info.param.name; });

class NoCardTest : public SoundTest {
 protected:
  NoCardTest() : SoundTest(false) {}
};

TEST_F(NoCardTest, PortsAreUnansweredAndTheResetFails) {
  EXPECT_EQ(m().dsp(), nullptr);
  EXPECT_EQ(dspReset(), -1);
  for (uint16_t port = 0x226; port <= 0x22F; ++port) EXPECT_EQ(m().in(port), 0xFF) << port;
}

// --- Output ----------------------------------------------------------------------

TEST_F(SoundTest, InitSoundGivesIrq7EveryBlockAndPlaysTheBufferInOrder) {
  Nanos start = initSound();
  EXPECT_EQ(dsp().timeConstant(), 211);
  EXPECT_EQ(dsp().rateHz(), 22222u);
  EXPECT_EQ(dsp().samplePeriod(), kPeriod);
  EXPECT_EQ(dsp().blockLength(), 369);
  EXPECT_TRUE(dsp().autoInit());
  EXPECT_FALSE(dsp().paused());
  EXPECT_TRUE(dsp().speakerOn());

  const size_t blocks = 120;  // two seconds, the buffer read 60 times over
  waitForIrqs(blocks);
  for (size_t k = 1; k <= blocks; ++k) ASSERT_EQ(irqs_[k - 1], start + k * kBlockTime) << "IRQ " << k;

  EXPECT_EQ(sink_.values(), expectedStream(blocks));
  ASSERT_FALSE(sink_.played.empty());
  for (size_t i = 0; i < sink_.played.size(); ++i) {
    // Byte 0 sounds one period after the start, so byte 369 coincides with the first interrupt at
    // 370 periods.
    ASSERT_EQ(sink_.played[i].time, start + (i + 1) * kPeriod) << "byte " << i;
  }
  for (Nanos period : sink_.periods) EXPECT_EQ(period, kPeriod);
  EXPECT_EQ(dsp().bytesPlayed(), blocks * kBlock);
}

TEST_F(SoundTest, InitSoundOffStopsTheInterrupts) {
  initSound();
  waitForIrqs(3);
  initSoundOff();
  m().delay(200 * kMs);
  EXPECT_EQ(irqs_.size(), 3u);
  EXPECT_FALSE(dsp().speakerOn());
  EXPECT_EQ(m().in(0x21) & 0x80, 0x80);
  EXPECT_EQ(m().cpu().vector(0x0F), saved_);
}

TEST_F(SoundTest, SpeakerOffPlaysSilenceWhileDmaAndInterruptsGoOn) {
  Nanos start = initSound();
  waitForIrqs(3);
  Nanos off = dspWrite(0xD3);
  waitForIrqs(6);
  Nanos on = dspWrite(0xD1);
  waitForIrqs(9);

  for (size_t k = 1; k <= 9; ++k) ASSERT_EQ(irqs_[k - 1], start + k * kBlockTime) << "IRQ " << k;
  std::vector<uint8_t> expected = expectedStream(9);
  ASSERT_EQ(sink_.played.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const Recorder::Byte& b = sink_.played[i];
    // A byte due at the same instant as a speaker command still follows the old state, hence > off
    // and <= on.
    uint8_t want = b.time > off && b.time <= on ? 0x80 : expected[i];
    ASSERT_EQ(b.value, want) << "byte " << i;
  }
}

TEST_F(SoundTest, LeavingAutoInitialiseEndsAfterTheCurrentBlock) {
  Nanos start = initSound();
  waitForIrqs(3);
  m().delay(5 * kMs);
  // Sent 5 ms into block 4, this lets the block run out and raise its interrupt, but no fifth one
  // starts.
  dspWrite(0xDA);
  EXPECT_TRUE(dsp().playing());
  m().delay(100 * kMs);
  ASSERT_EQ(irqs_.size(), 4u);
  EXPECT_EQ(irqs_[3], start + 4 * kBlockTime);
  EXPECT_FALSE(dsp().playing());
  dsp().update();
  EXPECT_EQ(sink_.values(), expectedStream(4));

  // No length or rate is sent again: the card keeps both, and the DMA channel continues by itself.
  Nanos restart = dspWrite(0x1C);
  waitForIrqs(6);
  EXPECT_EQ(irqs_[4], restart + kBlockTime);
  EXPECT_EQ(irqs_[5], restart + 2 * kBlockTime);
}

TEST_F(SoundTest, NewOutputCommandClearsHaltAndLeaveRequest) {
  initSound();
  waitForIrqs(2);
  initSoundOff();  // halted, with a leave-auto-initialise pending
  EXPECT_TRUE(dsp().paused());
  hook(true);
  dspWrite(0x48);
  dspWrite(0x71);
  dspWrite(0x01);
  Nanos restart = dspWrite(0x1C);
  waitForIrqs(5);
  for (size_t k = 1; k <= 3; ++k) EXPECT_EQ(irqs_[1 + k], restart + k * kBlockTime) << k;
  EXPECT_TRUE(dsp().autoInit());
  EXPECT_FALSE(dsp().paused());
}

TEST_F(SoundTest, HaltAndContinueStopAndRestartTheSampleClock) {
  initSound();
  waitForIrqs(2);
  m().delay(1000 * kUs + 500);
  Nanos halt = dspWrite(0xD0);
  // Whole bytes played since block 3 began: a little over 1000.5 us / 45 us gives 22.
  uint64_t playedInBlock = (halt - irqs_[1]) / kPeriod;
  EXPECT_TRUE(dsp().paused());

  m().delay(50 * kMs);
  dsp().update();
  EXPECT_EQ(irqs_.size(), 2u);
  EXPECT_EQ(dsp().bytesPlayed(), 2 * kBlock + playedInBlock);
  ASSERT_FALSE(sink_.played.empty());
  EXPECT_LE(sink_.played.back().time, halt);

  Nanos resume = dspWrite(0xD4);
  waitForIrqs(4);
  // The clock restarts with a full period at the resume; the 348 bytes left take 348 periods, and
  // the fraction cut off by the halt is not credited.
  EXPECT_EQ(irqs_[2], resume + (kBlock - playedInBlock) * kPeriod);
  EXPECT_EQ(irqs_[3], irqs_[2] + kBlockTime);
  EXPECT_EQ(sink_.values(), expectedStream(4)) << "nothing lost or repeated across the halt";
}

TEST_F(SoundTest, UnacknowledgedInterruptRaisesNoNewRequest) {
  Nanos start = initSound();
  acknowledge_ = false;  // the handler ends the interrupt at the 8259 but not at the card
  waitForIrqs(1);
  // Ends halfway through block 4, so blocks 2 and 3 finish with the line still up and make no new
  // edge.
  m().delay(2 * kBlockTime + kBlockTime / 2);
  EXPECT_EQ(irqs_.size(), 1u);
  EXPECT_TRUE(dsp().interruptLine());
  EXPECT_EQ(m().pic().irr() & 0x80, 0);

  m().in(0x22E);
  EXPECT_FALSE(dsp().interruptLine());
  waitForIrqs(2);
  // The read came during block 4, whose end is the first able to raise the line again.
  EXPECT_EQ(irqs_[1], start + 4 * kBlockTime);
}

TEST_F(SoundTest, MaskedDmaChannelStallsTheCard) {
  Nanos start = initSound();
  waitForIrqs(1);
  // The half period keeps both mask changes away from sample instants, so exactly 100 of them fall
  // into the gap.
  m().delay(10 * kPeriod + kPeriod / 2);
  Nanos masked = now();
  m().out(0x0A, 0x05);
  m().delay(100 * kPeriod);
  Nanos unmasked = now();
  m().out(0x0A, 0x01);
  waitForIrqs(3);

  // Blocks 1 and 2 take 740 periods and the stall adds 100: interrupt 2 comes at 840 periods.
  EXPECT_EQ(irqs_[1], start + (2 * kBlock + 100) * kPeriod);
  EXPECT_EQ(irqs_[2], irqs_[1] + kBlockTime);
  for (const Recorder::Byte& b : sink_.played) {
    ASSERT_FALSE(b.time > masked && b.time <= unmasked) << "a byte played while masked at " << b.time;
  }
  EXPECT_EQ(sink_.values(), expectedStream(3));
}

TEST_F(SoundTest, SingleCycleChannelMaskedAtTerminalCountStallsUntilReprogrammed) {
  Nanos start = initSound();
  waitForIrqs(1);
  // Reprogram the channel for 100 bytes of single cycle from the second half, the one
  // the card plays next, at the moment the first interrupt is taken.
  programDma(kBuffer + kBlock, 99, 0x49);
  // A whole block's time passes, but the channel gives only 100 bytes, so the block of 370 stays
  // unfinished.
  m().delay(kBlockTime);
  EXPECT_EQ(irqs_.size(), 1u);
  EXPECT_TRUE(m().dma().channel(1).masked);
  dsp().update();
  EXPECT_EQ(dsp().bytesPlayed(), kBlock + 100);

  Nanos again = now();
  programDma(kBuffer + kBlock + 100, 2 * kBlock - 1, 0x59);
  waitForIrqs(2);
  // The sample clock kept its phase while stalled.
  Nanos next = start + ((again - start) / kPeriod + 1) * kPeriod;
  // Of the 270 bytes left, the first plays at next and the last 269 periods later.
  EXPECT_EQ(irqs_[1], next + (kBlock - 100 - 1) * kPeriod);
  EXPECT_EQ(sink_.values(), expectedStream(2));
}

TEST_F(SoundTest, SingleCycleOutputPlaysOneBlock) {
  ASSERT_GT(dspReset(), 0);
  for (uint32_t i = 0; i < 100; ++i) m().memory().raw()[kBuffer + i] = static_cast<uint8_t>(i);
  dspWrite(0x40);
  dspWrite(211);
  dspWrite(0xD1);
  hook(true);
  programDma(kBuffer, 99, 0x49);
  dspWrite(0x14);
  dspWrite(99);
  // Command 0x14 carries its own length, 99 for 100 bytes, and starts on this high byte.
  Nanos start = dspWrite(0);
  m().delay(100 * kMs);
  ASSERT_EQ(irqs_.size(), 1u);
  EXPECT_EQ(irqs_[0], start + 100 * kPeriod);
  EXPECT_FALSE(dsp().playing());
  std::vector<uint8_t> expected(100);
  for (uint32_t i = 0; i < 100; ++i) expected[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(sink_.values(), expected);
}

TEST_F(SoundTest, ResetStopsOutput) {
  initSound();
  waitForIrqs(2);
  ASSERT_GT(dspReset(), 0);
  m().delay(100 * kMs);
  // The handler is still hooked and IRQ 7 unmasked, so a further request would be counted here.
  EXPECT_EQ(irqs_.size(), 2u);
  EXPECT_FALSE(dsp().playing());
  EXPECT_FALSE(dsp().speakerOn());
}

}  // namespace
}  // namespace pc
