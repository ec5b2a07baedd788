// dma_test.cpp -- the 8237's registers as the sound driver programs them, and its transfers.
#include "machine/dma.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/memory.h"

namespace pc {
namespace {

// Programs the DMA controller through its I/O ports, then checks the register state and the bytes
// that come back. The fixture fills memory with a pattern, programDma sends the driver's port
// sequence for channel 1, and take plays the device, pulling bytes with readByte until the channel
// refuses. Expected bytes are read straight from the same memory. The address and count ports
// share one flip-flop, so the order of port accesses matters.
class DmaTest : public ::testing::Test {
 protected:
  // Neighbouring addresses differ by 7, or by 8 where a 256-byte boundary is crossed, so a
  // transfer that starts one byte off or repeats one does not match.
  void SetUp() override {
    for (uint32_t i = 0; i < Memory::kVideoFirst; ++i) memory.raw()[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  }
  uint8_t at(uint32_t linear) { return memory.raw()[linear]; }

  // ProgramDma for channel 1, as the driver sends it: 740 bytes, auto-initialise.
  void programDma(uint32_t linear, uint16_t count = 739, uint8_t mode = 0x59) {
    // Bit 2 set masks the channel in the low two bits, so no byte can be read while its registers
    // are half written.
    dma.out(0x0A, 0x05);
    // Clears the flip-flop; without it a leftover half write would make the next byte count as a
    // high byte.
    dma.out(0x0C, 0x00);
    dma.out(0x0B, mode);
    dma.out(0x02, static_cast<uint8_t>(linear));
    dma.out(0x02, static_cast<uint8_t>(linear >> 8));
    dma.out(0x83, static_cast<uint8_t>(linear >> 16));
    // The count register holds the length minus one: 739 transfers 740 bytes.
    dma.out(0x03, static_cast<uint8_t>(count));
    dma.out(0x03, static_cast<uint8_t>(count >> 8));
    dma.out(0x0A, 0x01);
  }
  std::vector<uint8_t> take(int c, int n) {
    std::vector<uint8_t> bytes;
    uint8_t b;
    for (int i = 0; i < n && dma.readByte(c, b); ++i) bytes.push_back(b);
    return bytes;
  }

  Memory memory{0};
  Dma dma{memory};
};

TEST_F(DmaTest, ProgramDmaSequenceSetsChannel1) {
  EXPECT_TRUE(dma.channel(1).masked);  // every channel starts masked
  programDma(0x2A5F0);
  const Dma::Channel& ch = dma.channel(1);
  EXPECT_EQ(ch.baseAddress, 0xA5F0);
  EXPECT_EQ(ch.address, 0xA5F0);
  EXPECT_EQ(ch.baseCount, 739);
  EXPECT_EQ(ch.count, 739);
  EXPECT_EQ(ch.page, 0x02);
  EXPECT_EQ(ch.mode, 0x59);
  EXPECT_FALSE(ch.masked);
  EXPECT_FALSE(dma.flipFlop());
  for (int c : {0, 2, 3}) EXPECT_TRUE(dma.channel(c).masked) << c;
}

TEST_F(DmaTest, AutoInitialiseReloadsAfter740Bytes) {
  const uint32_t base = 0x2A5F0;
  programDma(base);
  std::vector<uint8_t> first = take(1, 739);
  EXPECT_EQ(dma.in(0x08) & 0x02, 0) << "no terminal count before byte 740";
  first.push_back(take(1, 1).at(0));
  for (uint32_t i = 0; i < 740; ++i) ASSERT_EQ(first[i], at(base + i)) << i;

  EXPECT_EQ(dma.channel(1).address, 0xA5F0);
  EXPECT_EQ(dma.channel(1).count, 739);
  EXPECT_FALSE(dma.channel(1).masked);
  EXPECT_EQ(dma.in(0x08), 0x02);
  EXPECT_EQ(dma.in(0x08), 0x00) << "reading the status clears it";

  // Two more rounds without reprogramming: byte 740 must come from base again, which i % 740
  // expresses.
  std::vector<uint8_t> again = take(1, 2 * 740);
  ASSERT_EQ(again.size(), 2u * 740);
  for (uint32_t i = 0; i < again.size(); ++i) ASSERT_EQ(again[i], at(base + i % 740)) << i;
}

struct TransferCase {
  std::string name;
  uint8_t mode;
  uint16_t address;
  uint16_t count;
  std::vector<uint16_t> offsets;  // the offsets read, in order, until the channel stops
  bool maskedAtEnd;
};

class DmaTransferTest : public DmaTest, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(DmaTransferTest, ReadsTheProgrammedBytesInOrder) {
  const TransferCase& tc = GetParam();
  const uint32_t page = 0x03;
  programDma((page << 16) | tc.address, tc.count, tc.mode);
  // One byte more than expected is requested, so a channel that should have stopped but runs on
  // makes got too long.
  std::vector<uint8_t> got = take(1, static_cast<int>(tc.offsets.size()) + 1);
  std::vector<uint8_t> expected;
  for (uint16_t off : tc.offsets) expected.push_back(at((page << 16) | off));
  if (!tc.maskedAtEnd) {
    got.pop_back();  // a running channel goes on: drop the extra byte asked for
  }
  EXPECT_EQ(got, expected);
  EXPECT_EQ(dma.channel(1).masked, tc.maskedAtEnd);
  EXPECT_EQ(dma.channel(1).page, page) << "the page never carries";
}

// Against 0x49, bit 0x10 adds the reload and bit 0x20 counts addresses down. Each round moves
// count + 1 bytes: a count of 2 from 0x1000 downwards gives 0x1000, 0x0FFF, 0x0FFE.
INSTANTIATE_TEST_SUITE_P(
    Modes, DmaTransferTest,
    ::testing::Values(
        TransferCase{"SingleCycleMasksAtTerminalCount", 0x49, 0x1000, 3, {0x1000, 0x1001, 0x1002, 0x1003}, true},
        TransferCase{"AutoInitGoesOn", 0x59, 0x1000, 2, {0x1000, 0x1001, 0x1002, 0x1000, 0x1001}, false},
        TransferCase{"Decrement", 0x69, 0x1000, 2, {0x1000, 0x0FFF, 0x0FFE}, true},
        TransferCase{"AutoInitDecrement", 0x79, 0x1000, 1, {0x1000, 0x0FFF, 0x1000, 0x0FFF}, false},
        TransferCase{"AddressWrapsInsideThePage", 0x49, 0xFFFE, 3, {0xFFFE, 0xFFFF, 0x0000, 0x0001}, true},
        TransferCase{"CountZeroIsOneByte", 0x49, 0x2000, 0, {0x2000}, true}),
    [](const auto& info) { return info.param.name; });

// A count of 1 allows two steps, each yielding 0xFF instead of memory; the third request fails
// since the channel masked itself.
TEST_F(DmaTest, OtherTransferTypesStepButReadNoMemory) {
  programDma(0x31000, 1, 0x45);  // single, increment, memory write (device to memory)
  EXPECT_EQ(take(1, 3), (std::vector<uint8_t>{0xFF, 0xFF}));
  EXPECT_TRUE(dma.channel(1).masked);
}

TEST_F(DmaTest, MaskedChannelGivesNothingAndKeepsItsPlace) {
  programDma(0x2A5F0);
  take(1, 10);
  dma.out(0x0A, 0x05);
  uint8_t b;
  EXPECT_FALSE(dma.readByte(1, b));
  EXPECT_EQ(dma.channel(1).address, 0xA5F0 + 10);
  dma.out(0x0A, 0x01);
  ASSERT_TRUE(dma.readByte(1, b));
  EXPECT_EQ(b, at(0x2A5F0 + 10));
}

TEST_F(DmaTest, FlipFlopOrdersAddressAndCountBytes) {
  dma.out(0x02, 0x34);  // a low byte left dangling
  dma.out(0x0C, 0x00);
  dma.out(0x02, 0x78);
  dma.out(0x02, 0x56);
  EXPECT_EQ(dma.channel(1).address, 0x5678);
  dma.out(0x02, 0x9A);  // no clear: the flip-flop runs on from where it is
  // 0x9A took the low half of 0x5678, so this byte lands in the high half of the count, although
  // it goes to another port.
  dma.out(0x03, 0xBC);
  EXPECT_EQ(dma.channel(1).address, 0x569A);
  EXPECT_EQ(dma.channel(1).count, 0xBC00);

  // Reads use the same flip-flop, low byte first, and return the current values.
  programDma(0x2A5F0);
  take(1, 0x21);
  dma.out(0x0C, 0x00);
  // The address has moved to 0xA5F0 + 0x21 = 0xA611.
  EXPECT_EQ(dma.in(0x02), 0x11);
  EXPECT_EQ(dma.in(0x02), 0xA6);
  EXPECT_EQ(dma.in(0x03), 0xC2);  // 739 - 0x21 = 0x02C2
  EXPECT_EQ(dma.in(0x03), 0x02);
  EXPECT_EQ(dma.channel(1).baseAddress, 0xA5F0);
}

TEST_F(DmaTest, PageRegistersBelongToTheirChannels) {
  const uint16_t ports[4] = {0x87, 0x83, 0x81, 0x82};
  for (int c = 0; c < 4; ++c) dma.out(ports[c], static_cast<uint8_t>(0x10 + c));
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(dma.channel(c).page, 0x10 + c) << c;
    EXPECT_EQ(dma.in(ports[c]), 0x10 + c) << c;
  }
}

TEST_F(DmaTest, MaskRegisters) {
  dma.out(0x0E, 0x00);  // clear all masks
  for (int c = 0; c < 4; ++c) EXPECT_FALSE(dma.channel(c).masked);
  dma.out(0x0A, 0x06);  // mask channel 2
  dma.out(0x0A, 0x20);  // bit 2 clear: unmask channel 0, other bits ignored
  // Only channel 2 is masked, giving 0x04; the upper four bits read as ones.
  EXPECT_EQ(dma.in(0x0F), 0xF4);
  dma.out(0x0F, 0x0B);
  EXPECT_EQ(dma.in(0x0F), 0xFB);
  dma.out(0x0E, 0x00);
  // Leaves the flip-flop waiting for a high byte, so that the check after the master clear has
  // something to detect.
  dma.out(0x02, 0x12);
  dma.out(0x0D, 0x00);  // master clear: all masked, flip-flop cleared
  EXPECT_EQ(dma.in(0x0F), 0xFF);
  EXPECT_FALSE(dma.flipFlop());
}

TEST_F(DmaTest, WatcherSeesEveryWriteThatConcernsItsChannelAroundTheChange) {
  std::vector<std::string> log;
  dma.watch(
      1, [&] { log.push_back(dma.channel(1).masked ? "before:masked" : "before:open"); },
      [&] { log.push_back(dma.channel(1).masked ? "after:masked" : "after:open"); });
  programDma(0x2A5F0);
  // Eight of the nine writes count, each logging one entry before and one after.
  ASSERT_EQ(log.size(), 2u * 8) << "0x0C is no change of the channel";
  EXPECT_EQ(log.front(), "before:masked");
  EXPECT_EQ(log[log.size() - 2], "before:masked");
  EXPECT_EQ(log.back(), "after:open");

  log.clear();
  dma.out(0x0A, 0x04);  // channel 0's mask
  dma.out(0x00, 0x00);
  dma.out(0x87, 0x00);
  dma.out(0x0B, 0x58);
  // 800 bytes run past the 740-byte reload, and even that is silent.
  take(1, 800);  // the device's own transfers are not reported
  EXPECT_TRUE(log.empty());
  // These ports act on all four channels, so channel 1 is told: three writes, two entries each.
  for (uint16_t port : {0x0D, 0x0E, 0x0F}) dma.out(port, 0x00);
  EXPECT_EQ(log.size(), 6u);

  dma.watch(1, nullptr, nullptr);
  log.clear();
  dma.out(0x0A, 0x05);
  EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace pc
