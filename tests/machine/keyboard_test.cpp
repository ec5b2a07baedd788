// keyboard_test.cpp -- the output register at 0x60, its status bit, and one IRQ 1 per byte.
#include "machine/keyboard.h"

#include <gtest/gtest.h>

#include "machine/pic.h"

namespace pc {
namespace {

class KeyboardTest : public ::testing::Test {
 protected:
  bool full() { return kb.in(KeyboardController::kStatusPort) & 1; }
  // Takes IRQ 1 at the 8259 and ends it, as a handler would around its read.
  bool takeIrq1() {
    if (pic.acknowledge() != Pic::kVectorBase + 1) return false;
    pic.out(Pic::kCommandPort, Pic::kEoi);
    return true;
  }
  Pic pic;
  KeyboardController kb{pic};
};

TEST_F(KeyboardTest, OneByteAtATimeEachWithItsIrq) {
  for (uint8_t b : {0x1E, 0x9E, 0xE0}) kb.enqueue(b);
  EXPECT_FALSE(full());

  for (uint8_t expected : {0x1E, 0x9E, 0xE0}) {
    kb.service();
    kb.service();  // the register is full: nothing more moves in
    EXPECT_TRUE(full());
    EXPECT_TRUE(takeIrq1());
    EXPECT_FALSE(takeIrq1()) << "one request per byte";
    EXPECT_EQ(kb.in(KeyboardController::kDataPort), expected);
    EXPECT_FALSE(full());
  }
  kb.service();
  EXPECT_FALSE(full());
  EXPECT_FALSE(takeIrq1());
}

TEST_F(KeyboardTest, ReReadReturnsTheLastByte) {
  kb.enqueue(0x2A);
  kb.service();
  EXPECT_EQ(kb.in(KeyboardController::kDataPort), 0x2A);
  EXPECT_EQ(kb.in(KeyboardController::kDataPort), 0x2A);
  EXPECT_FALSE(full());
  EXPECT_EQ(kb.queued(), 0u);
}

TEST_F(KeyboardTest, NextByteWaitsForTheReadNotForTheEoi) {
  kb.enqueue(0x01);
  kb.enqueue(0x81);
  kb.service();
  kb.in(KeyboardController::kDataPort);
  kb.service();  // IRQ 1 of the first byte is still pending at the 8259
  EXPECT_TRUE(full());
  EXPECT_EQ(kb.in(KeyboardController::kDataPort), 0x81);
  EXPECT_TRUE(takeIrq1());
  EXPECT_FALSE(takeIrq1()) << "the second byte's request fell on a pending line";
}

}  // namespace
}  // namespace pc
