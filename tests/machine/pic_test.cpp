// pic_test.cpp -- the master 8259: priority, masking, in-service, EOI, register reads.
#include "machine/pic.h"

#include <gtest/gtest.h>

#include <vector>

namespace pc {
namespace {

class PicTest : public ::testing::Test {
 protected:
  void SetUp() override { pic.out(Pic::kDataPort, 0x00); }  // all lines open
  void eoi() { pic.out(Pic::kCommandPort, Pic::kEoi); }
  // Takes every dispatchable request, ending each at once; returns the vectors.
  std::vector<int> drain() {
    std::vector<int> taken;
    for (int v; (v = pic.acknowledge()) >= 0;) {
      taken.push_back(v);
      eoi();
    }
    return taken;
  }
  Pic pic;
};

TEST(PicPowerOn, BiosMaskLeavesTimerAndKeyboardOpenAndTheCardClosed) {
  Pic pic;
  EXPECT_EQ(pic.in(Pic::kDataPort), 0xB8);
  pic.request(7);
  EXPECT_FALSE(pic.hasDispatchable());
  pic.request(0);
  EXPECT_EQ(pic.acknowledge(), 8);
}

TEST_F(PicTest, TakesRequestsInFixedPriorityOrder) {
  for (int line : {7, 3, 1, 0}) pic.request(line);
  EXPECT_EQ(drain(), (std::vector<int>{8, 9, 11, 15}));
  EXPECT_EQ(pic.irr(), 0);
  EXPECT_EQ(pic.isr(), 0);
}

TEST_F(PicTest, MaskRegisterIsReadWriteAndHoldsRequestsBack) {
  pic.out(Pic::kDataPort, 0x81);
  EXPECT_EQ(pic.in(Pic::kDataPort), 0x81);
  pic.request(0);
  pic.request(7);
  pic.request(1);
  EXPECT_EQ(drain(), (std::vector<int>{9}));
  EXPECT_EQ(pic.irr(), 0x81);  // masked requests stay pending

  // The program's read-modify-write of bit 7, as when it hooks IRQ 7.
  pic.out(Pic::kDataPort, pic.in(Pic::kDataPort) & ~0x80);
  EXPECT_EQ(drain(), (std::vector<int>{15}));
  pic.out(Pic::kDataPort, 0x00);
  EXPECT_EQ(drain(), (std::vector<int>{8}));
}

TEST_F(PicTest, OneRequestPerLineIsKept) {
  pic.request(0);
  pic.request(0);
  pic.request(0);
  EXPECT_EQ(drain(), (std::vector<int>{8}));
}

TEST_F(PicTest, LineInServiceBlocksItselfAndLowerLinesUntilEoi) {
  pic.request(1);
  EXPECT_EQ(pic.acknowledge(), 9);
  pic.request(1);  // arrives while its own line is in service
  pic.request(7);
  EXPECT_FALSE(pic.hasDispatchable());
  EXPECT_EQ(pic.acknowledge(), -1);
  eoi();
  EXPECT_EQ(drain(), (std::vector<int>{9, 15}));
}

TEST_F(PicTest, HigherLineNestsAndNonSpecificEoiEndsTheHighestInService) {
  pic.request(7);
  EXPECT_EQ(pic.acknowledge(), 15);
  pic.request(0);
  ASSERT_TRUE(pic.hasDispatchable());
  EXPECT_EQ(pic.acknowledge(), 8);
  EXPECT_EQ(pic.isr(), 0x81);
  eoi();
  EXPECT_EQ(pic.isr(), 0x80);
  eoi();
  EXPECT_EQ(pic.isr(), 0x00);
}

TEST_F(PicTest, SpecificEoiEndsTheNamedLine) {
  pic.request(7);
  pic.acknowledge();
  pic.request(0);
  pic.acknowledge();
  pic.out(Pic::kCommandPort, 0x67);
  EXPECT_EQ(pic.isr(), 0x01);
}

TEST_F(PicTest, Ocw3SelectsWhatTheCommandPortReads) {
  pic.request(1);
  pic.request(4);
  pic.acknowledge();  // line 1 moves into service
  EXPECT_EQ(pic.in(Pic::kCommandPort), 0x10);  // IRR after power-on
  pic.out(Pic::kCommandPort, 0x0B);
  EXPECT_EQ(pic.in(Pic::kCommandPort), 0x02);
  pic.out(Pic::kCommandPort, 0x0A);
  EXPECT_EQ(pic.in(Pic::kCommandPort), 0x10);
}

}  // namespace
}  // namespace pc
