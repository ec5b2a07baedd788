// scancodes_test.cpp -- SDL keys as set-1 make and break bytes, and the held-key record.
#include "host/session/key_bindings.h"
#include "host/session/scancodes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Make(SDL_Scancode k) {
  Bytes b;
  host::AppendMake(host::Set1CodeOf(k), b);
  return b;
}
Bytes Break(SDL_Scancode k) {
  Bytes b;
  host::AppendBreak(host::Set1CodeOf(k), b);
  return b;
}

struct Row {
  SDL_Scancode key;
  Bytes make, brk;
};

TEST(ScanCodes, MakeAndBreakBytes) {
  const Row rows[] = {
      // The keys the flight reads: keypad keys plain, their cursor-block twins 0xE0-prefixed.
      {SDL_SCANCODE_KP_PERIOD, {0x53}, {0xD3}},
      {SDL_SCANCODE_DELETE, {0xE0, 0x53}, {0xE0, 0xD3}},
      {SDL_SCANCODE_KP_3, {0x51}, {0xD1}},
      {SDL_SCANCODE_PAGEDOWN, {0xE0, 0x51}, {0xE0, 0xD1}},
      {SDL_SCANCODE_KP_7, {0x47}, {0xC7}},
      {SDL_SCANCODE_HOME, {0xE0, 0x47}, {0xE0, 0xC7}},
      {SDL_SCANCODE_KP_1, {0x4F}, {0xCF}},
      {SDL_SCANCODE_END, {0xE0, 0x4F}, {0xE0, 0xCF}},
      {SDL_SCANCODE_KP_0, {0x52}, {0xD2}},
      {SDL_SCANCODE_INSERT, {0xE0, 0x52}, {0xE0, 0xD2}},
      {SDL_SCANCODE_KP_9, {0x49}, {0xC9}},
      {SDL_SCANCODE_PAGEUP, {0xE0, 0x49}, {0xE0, 0xC9}},
      {SDL_SCANCODE_MINUS, {0x0C}, {0x8C}},
      {SDL_SCANCODE_EQUALS, {0x0D}, {0x8D}},
      {SDL_SCANCODE_ESCAPE, {0x01}, {0x81}},
      {SDL_SCANCODE_LSHIFT, {0x2A}, {0xAA}},
      {SDL_SCANCODE_RSHIFT, {0x36}, {0xB6}},
      // Other rows of the keyboard, and the rest of the 0xE0 keys.
      {SDL_SCANCODE_A, {0x1E}, {0x9E}},
      {SDL_SCANCODE_Z, {0x2C}, {0xAC}},
      {SDL_SCANCODE_1, {0x02}, {0x82}},
      {SDL_SCANCODE_0, {0x0B}, {0x8B}},
      {SDL_SCANCODE_RETURN, {0x1C}, {0x9C}},
      {SDL_SCANCODE_SPACE, {0x39}, {0xB9}},
      {SDL_SCANCODE_F1, {0x3B}, {0xBB}},
      {SDL_SCANCODE_F10, {0x44}, {0xC4}},
      {SDL_SCANCODE_F11, {0x57}, {0xD7}},
      {SDL_SCANCODE_F12, {0x58}, {0xD8}},
      {SDL_SCANCODE_KP_MINUS, {0x4A}, {0xCA}},
      {SDL_SCANCODE_KP_PLUS, {0x4E}, {0xCE}},
      {SDL_SCANCODE_LCTRL, {0x1D}, {0x9D}},
      {SDL_SCANCODE_RCTRL, {0xE0, 0x1D}, {0xE0, 0x9D}},
      {SDL_SCANCODE_LALT, {0x38}, {0xB8}},
      {SDL_SCANCODE_RALT, {0xE0, 0x38}, {0xE0, 0xB8}},
      {SDL_SCANCODE_KP_ENTER, {0xE0, 0x1C}, {0xE0, 0x9C}},
      {SDL_SCANCODE_KP_DIVIDE, {0xE0, 0x35}, {0xE0, 0xB5}},
      {SDL_SCANCODE_UP, {0xE0, 0x48}, {0xE0, 0xC8}},
      {SDL_SCANCODE_LEFT, {0xE0, 0x4B}, {0xE0, 0xCB}},
      {SDL_SCANCODE_RIGHT, {0xE0, 0x4D}, {0xE0, 0xCD}},
      {SDL_SCANCODE_DOWN, {0xE0, 0x50}, {0xE0, 0xD0}},
      // Keys without a plain set-1 sequence send nothing.
      {SDL_SCANCODE_PRINTSCREEN, {}, {}},
      {SDL_SCANCODE_PAUSE, {}, {}},
      {SDL_SCANCODE_UNKNOWN, {}, {}},
      {SDL_SCANCODE_AUDIOPLAY, {}, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(SDL_GetScancodeName(r.key));
    EXPECT_EQ(Make(r.key), r.make);
    EXPECT_EQ(Break(r.key), r.brk);
  }
}

// Every key that sends something sends a make code in 1..0x7F (0x00 would touch every
// empty entry of a key table), and no two physical keys send the same bytes, except
// ISO's extra key beside Enter, which is the US backslash's position.
TEST(ScanCodes, CodesAreValidAndDistinct) {
  std::vector<int> owner(256, -1);
  int keys = 0;
  for (int k = 0; k < SDL_NUM_SCANCODES; ++k) {
    host::Set1Code c = host::Set1CodeOf(static_cast<SDL_Scancode>(k));
    if (c.code == 0) continue;
    ++keys;
    EXPECT_LT(c.code, 0x80) << SDL_GetScancodeName(static_cast<SDL_Scancode>(k));
    int slot = c.code | (c.extended ? 0x80 : 0);
    if (owner[slot] >= 0 && k != SDL_SCANCODE_NONUSHASH) {
      ADD_FAILURE() << SDL_GetScancodeName(static_cast<SDL_Scancode>(k)) << " and "
                    << SDL_GetScancodeName(static_cast<SDL_Scancode>(owner[slot])) << " send the same bytes";
    }
    owner[slot] = k;
  }
  EXPECT_GE(keys, 100);  // a full PC keyboard
  EXPECT_EQ(host::Set1CodeOf(static_cast<SDL_Scancode>(-1)).code, 0);
  EXPECT_EQ(host::Set1CodeOf(static_cast<SDL_Scancode>(SDL_NUM_SCANCODES)).code, 0);
}

using Time = host::HeldKeys::Time;
// A time `ms` milliseconds into a session.
Time At(double ms) { return Time(std::chrono::duration_cast<Time::duration>(std::chrono::duration<double, std::milli>(ms))); }
constexpr double kLong = 100;  // ms: well past a tick

TEST(HeldKeys, BreakOnlyAfterMakeAndRepeatsResendMake) {
  host::HeldKeys held;
  Bytes out;
  held.release(SDL_SCANCODE_HOME, At(0), out);  // never went down: nothing
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(held.press(SDL_SCANCODE_PRINTSCREEN, At(0), out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(held.held(SDL_SCANCODE_PRINTSCREEN));

  EXPECT_TRUE(held.press(SDL_SCANCODE_HOME, At(0), out));
  EXPECT_TRUE(held.press(SDL_SCANCODE_HOME, At(30), out));  // typematic repeat
  EXPECT_TRUE(held.held(SDL_SCANCODE_HOME));
  held.release(SDL_SCANCODE_HOME, At(kLong), out);
  held.release(SDL_SCANCODE_HOME, At(kLong), out);  // a second release sends nothing more
  EXPECT_EQ(out, (Bytes{0xE0, 0x47, 0xE0, 0x47, 0xE0, 0xC7}));
  EXPECT_FALSE(held.held(SDL_SCANCODE_HOME));
  EXPECT_FALSE(held.nextDue());
}

TEST(HeldKeys, ReleaseAllLetsGoOfEveryHeldKeyOnce) {
  host::HeldKeys held;
  Bytes out;
  held.press(SDL_SCANCODE_KP_8, At(0), out);
  held.press(SDL_SCANCODE_DELETE, At(0), out);
  held.press(SDL_SCANCODE_MINUS, At(0), out);
  held.press(SDL_SCANCODE_A, At(0), out);
  held.release(SDL_SCANCODE_A, At(kLong), out);
  out.clear();

  held.releaseAll(At(kLong), out);
  // In scancode order: minus, Delete, keypad 8.
  EXPECT_EQ(out, (Bytes{0x8C, 0xE0, 0xD3, 0xC8}));
  out.clear();
  held.releaseAll(At(kLong), out);
  held.release(SDL_SCANCODE_DELETE, At(kLong), out);  // the real key-up after focus came back
  EXPECT_TRUE(out.empty());
}

// A make and break within one tick: the break waits until a tick (and the margin)
// after the make, so the program's next tick still finds the key held.
TEST(HeldKeys, TapShorterThanATickHoldsItsBreakBack) {
  const double hold = std::chrono::duration<double, std::milli>(host::HeldKeys::kTapHold).count();
  ASSERT_GE(host::HeldKeys::kTapHold, host::kTickLength);
  host::HeldKeys held;
  Bytes out;
  held.press(SDL_SCANCODE_ESCAPE, At(1000), out);
  held.release(SDL_SCANCODE_ESCAPE, At(1000.1), out);
  EXPECT_EQ(out, (Bytes{0x01}));
  ASSERT_TRUE(held.nextDue());
  EXPECT_EQ(*held.nextDue(), At(1000) + host::HeldKeys::kTapHold);
  held.due(At(1000 + hold - 0.01), out);
  EXPECT_EQ(out, (Bytes{0x01}));
  held.due(At(1000 + hold), out);
  EXPECT_EQ(out, (Bytes{0x01, 0x81}));
  EXPECT_FALSE(held.nextDue());
  held.due(At(5000), out);  // sent once
  EXPECT_EQ(out, (Bytes{0x01, 0x81}));

  // Pressed again while the break waits: the key simply stays down, and its tick is
  // counted from the first make.
  out.clear();
  held.press(SDL_SCANCODE_KP_8, At(2000), out);
  held.release(SDL_SCANCODE_KP_8, At(2001), out);
  held.press(SDL_SCANCODE_KP_8, At(2002), out);
  EXPECT_FALSE(held.nextDue());
  held.release(SDL_SCANCODE_KP_8, At(2000 + hold + 1), out);
  EXPECT_EQ(out, (Bytes{0x48, 0x48, 0xC8}));

  // Focus lost just after a tap: the tap is still held back.
  out.clear();
  held.press(SDL_SCANCODE_MINUS, At(3000), out);
  held.releaseAll(At(3001), out);
  EXPECT_EQ(out, (Bytes{0x0C}));
  held.due(At(3000 + hold), out);
  EXPECT_EQ(out, (Bytes{0x0C, 0x8C}));
}

// The arrows and comma and period send the flight keys' bytes; every other key its own.
TEST(HeldKeys, AliasesSendTheFlightKeys) {
  const Row rows[] = {
      {SDL_SCANCODE_UP, {0xE0, 0x47}, {0xE0, 0xC7}},      // Home: faster forward
      {SDL_SCANCODE_DOWN, {0xE0, 0x4F}, {0xE0, 0xCF}},    // End: faster backward
      {SDL_SCANCODE_LEFT, {0xE0, 0x53}, {0xE0, 0xD3}},    // Delete: turn left
      {SDL_SCANCODE_RIGHT, {0xE0, 0x51}, {0xE0, 0xD1}},   // Page Down: turn right
      {SDL_SCANCODE_COMMA, {0xE0, 0x52}, {0xE0, 0xD2}},   // Insert: slide left
      {SDL_SCANCODE_PERIOD, {0xE0, 0x49}, {0xE0, 0xC9}},  // Page Up: slide right
      {SDL_SCANCODE_KP_8, {0x48}, {0xC8}},                // the keypad's own arrows stay
      {SDL_SCANCODE_A, {0x1E}, {0x9E}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(SDL_GetScancodeName(r.key));
    host::HeldKeys held;
    Bytes out;
    held.press(r.key, At(0), out);
    EXPECT_EQ(out, r.make);
    out.clear();
    held.release(r.key, At(kLong), out);
    EXPECT_EQ(out, r.brk);
  }
}

// Two keys of one code: the code is held while either is, and goes up with the last.
TEST(HeldKeys, KeysOfOneCodeAreCounted) {
  struct Pair {
    SDL_Scancode first, second;
    Bytes lastBreak;  // the break of the key let go of last
  };
  const Pair pairs[] = {
      {SDL_SCANCODE_HOME, SDL_SCANCODE_UP, {0xE0, 0xC7}},
      {SDL_SCANCODE_UP, SDL_SCANCODE_KP_7, {0xE0, 0xC7}},  // bound to one action: its bytes
      {SDL_SCANCODE_LEFT, SDL_SCANCODE_KP_PERIOD, {0xE0, 0xD3}},
      {SDL_SCANCODE_COMMA, SDL_SCANCODE_INSERT, {0xE0, 0xD2}},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(testing::Message() << SDL_GetScancodeName(p.first) << " + " << SDL_GetScancodeName(p.second));
    host::HeldKeys held;
    Bytes out;
    held.press(p.first, At(0), out);
    held.press(p.second, At(10), out);
    out.clear();
    held.release(p.first, At(kLong), out);  // the other still holds the code
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(held.nextDue());
    held.release(p.second, At(2 * kLong), out);
    EXPECT_EQ(out, p.lastBreak);
    // And the same in the other order of release, through releaseAll.
    held.press(p.first, At(3 * kLong), out);
    held.press(p.second, At(3 * kLong), out);
    out.clear();
    held.release(p.second, At(4 * kLong), out);
    EXPECT_TRUE(out.empty());
    held.releaseAll(At(4 * kLong), out);
    Bytes firstBreak;
    host::AppendBreak(host::KeyBindings().sentCodeOf(p.first), firstBreak);
    EXPECT_EQ(out, firstBreak);
  }
}

}  // namespace
