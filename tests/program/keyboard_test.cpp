// keyboard_test.cpp -- the keyboard handler's toggle rule, driven through the keyboard
// controller and IRQ 1 as the host delivers bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "interrupts/keyboard.h"
#include "tests/support/platform_fixture.h"

namespace {

class KeyboardTest : public test::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    // The table is saved before the handler goes in, so that no key can have changed it. The cast
    // is needed because memcpy does not take a volatile pointer.
    std::memcpy(initial_, const_cast<uint8_t*>(KeyTable), sizeof initial_);
    bios_ = platform::GetVector(9);
    InstallKeyboard(1);
  }
  void TearDown() override {
    // The handler is removed before the table is restored, so no interrupt can alter the restored
    // entries.
    InstallKeyboard(0);
    std::memcpy(const_cast<uint8_t*>(KeyTable), initial_, sizeof initial_);
    PlatformTest::TearDown();
  }
  // Sends bytes one at a time and lets the interrupt of each run.
  std::vector<uint8_t> entryAfterEach(int entry, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> seen;
    for (uint8_t b : bytes) {
      machine().keyboard().enqueue(b);
      // Polling after each byte lets its interrupt finish before the entry is read, so every
      // element shows the effect of one byte.
      platform::Poll();
      seen.push_back(static_cast<uint8_t>(KeyTable[entry]));
    }
    return seen;
  }

  uint8_t initial_[kKeyTableSize];
  platform::Vector bios_;
};

TEST_F(KeyboardTest, TableStartsWithTheWatchedKeys) {
  // The entries are make codes, with bit 7 clear because no key is held. Zeros are free entries.
  const uint8_t expected[16] = {0x53, 0x51, 0x47, 0x4F, 0x52, 0x49, 0x0C, 0x0D, 0x01, 0, 0, 0, 0, 0, 0x2A, 0x36};
  for (int i = 0; i < kKeyTableSize; ++i) EXPECT_EQ(KeyTable[i], i < 16 ? expected[i] : 0) << i;
}

TEST_F(KeyboardTest, ToggleRule) {
  // An entry equal to the byte flips its bit 7, and no other entry changes. 0x47 turns 0x47 into
  // 0xC7; repeats of 0x47 then no longer match, and only the break code 0xC7 flips it back. A
  // break with no make before it finds no match, nor does the prefix 0xE0.
  struct Case {
    const char* what;
    int entry;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> after;
  } cases[] = {
      {"press and release Delete", 0, {0x53, 0xD3}, {0xD3, 0x53}},
      {"Home with typematic repeats", 2, {0x47, 0x47, 0x47, 0xC7}, {0xC7, 0xC7, 0xC7, 0x47}},
      {"cursor-block Delete", 0, {0xE0, 0x53, 0xE0, 0xD3}, {0x53, 0xD3, 0xD3, 0x53}},
      {"break without make", 8, {0x81}, {0x01}},
      {"Esc", 8, {0x01, 0x81}, {0x81, 0x01}},
  };
  // The table is not reset between cases: each one leaves its entry on the make code again.
  for (const Case& c : cases) EXPECT_EQ(entryAfterEach(c.entry, c.bytes), c.after) << c.what;
}

TEST_F(KeyboardTest, ZeroByteTogglesEveryEmptyEntry) {
  // A zero byte matches the free entries by the same rule and turns each into 0x80.
  entryAfterEach(0, {0x00});
  for (int i = 0; i < kKeyTableSize; ++i) {
    bool empty = initial_[i] == 0;
    EXPECT_EQ(KeyTable[i], empty ? 0x80 : initial_[i]) << i;
  }
}

TEST_F(KeyboardTest, BytesArriveOneInterruptEachAndTheControllerIsAcknowledged) {
  for (uint8_t b : {0x47, 0x53, 0xC7}) machine().keyboard().enqueue(b);
  // One poll has to deliver all three bytes. Home gets its make and its break, so it ends on 0x47,
  // while Delete stays held at 0xD3.
  platform::Poll();
  // Each handler reads the byte, which frees the register for the next one.
  EXPECT_EQ(KeyTable[2], 0x47);
  EXPECT_EQ(KeyTable[0], 0xD3);
  // No interrupt is left in service, which would hold back later ones of the same or lower
  // priority.
  EXPECT_EQ(machine().pic().isr(), 0);
}

TEST_F(KeyboardTest, RemovalPutsBackTheSavedVector) {
  EXPECT_EQ(savedKeyboardVector.selector, bios_.selector);
  EXPECT_EQ(savedKeyboardVector.offset, bios_.offset);
  EXPECT_EQ(platform::GetVector(9).selector, platform::kProgramCodeSelector);
  InstallKeyboard(0x100);  // only the low byte counts: this removes
  EXPECT_EQ(platform::GetVector(9).selector, bios_.selector);
  EXPECT_EQ(platform::GetVector(9).offset, bios_.offset);
  // Puts the handler back so that the removal in TearDown has one to remove.
  InstallKeyboard(1);
}

}  // namespace
