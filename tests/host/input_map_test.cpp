// input_map_test.cpp -- keys, gamepad, drags and picture buttons as the machine's key bytes and the host's commands.
#include "host/session/input_map.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using host::Axis;
using host::Command;
using host::Input;
using host::InputMap;
using host::PadButton;
using host::ScreenButton;
using Bytes = std::vector<uint8_t>;
using Time = InputMap::Time;

// A time `ms` milliseconds into a session.
Time At(double ms) { return Time(std::chrono::duration_cast<Time::duration>(std::chrono::duration<double, std::milli>(ms))); }
constexpr double kLong = 100;  // ms: well past a tick
// The start of tick `t` of update(), counted from `fromMs`.
Time Tick(int t, double fromMs = 0) { return At(fromMs) + t * InputMap::kTick; }

uint16_t Usage(const char* name) {
  std::optional<uint16_t> u = host::KeyUsageByName(name);
  EXPECT_TRUE(u) << name;
  return u.value_or(0);
}
Input Key(const char* name) { return Input::Key(Usage(name)); }

// --- The keyboard's table ---------------------------------------------------------------

TEST(InputMapKeyboard, MakeAndBreakBytesByName) {
  struct Row {
    const char* name;
    uint16_t usage;  // SDL's scancode for the key
    Bytes make, brk;
  };
  const Row rows[] = {
      // The keys the flight reads: keypad keys plain, their cursor-block twins 0xE0-prefixed.
      {"NumpadDecimal", 99, {0x53}, {0xD3}},
      {"Delete", 76, {0xE0, 0x53}, {0xE0, 0xD3}},
      {"Numpad3", 91, {0x51}, {0xD1}},
      {"PageDown", 78, {0xE0, 0x51}, {0xE0, 0xD1}},
      {"Numpad7", 95, {0x47}, {0xC7}},
      {"Home", 74, {0xE0, 0x47}, {0xE0, 0xC7}},
      {"Numpad1", 89, {0x4F}, {0xCF}},
      {"End", 77, {0xE0, 0x4F}, {0xE0, 0xCF}},
      {"Numpad0", 98, {0x52}, {0xD2}},
      {"Insert", 73, {0xE0, 0x52}, {0xE0, 0xD2}},
      {"Numpad9", 97, {0x49}, {0xC9}},
      {"PageUp", 75, {0xE0, 0x49}, {0xE0, 0xC9}},
      {"Minus", 45, {0x0C}, {0x8C}},
      {"Equal", 46, {0x0D}, {0x8D}},
      {"Escape", 41, {0x01}, {0x81}},
      {"ShiftLeft", 225, {0x2A}, {0xAA}},
      {"ShiftRight", 229, {0x36}, {0xB6}},
      // Other rows of the keyboard, and the rest of the 0xE0 keys.
      {"KeyA", 4, {0x1E}, {0x9E}},
      {"KeyZ", 29, {0x2C}, {0xAC}},
      {"Digit1", 30, {0x02}, {0x82}},
      {"Digit0", 39, {0x0B}, {0x8B}},
      {"Enter", 40, {0x1C}, {0x9C}},
      {"Space", 44, {0x39}, {0xB9}},
      {"F1", 58, {0x3B}, {0xBB}},
      {"F10", 67, {0x44}, {0xC4}},
      {"NumpadSubtract", 86, {0x4A}, {0xCA}},
      {"NumpadAdd", 87, {0x4E}, {0xCE}},
      {"ControlLeft", 224, {0x1D}, {0x9D}},
      {"ControlRight", 228, {0xE0, 0x1D}, {0xE0, 0x9D}},
      {"AltLeft", 226, {0x38}, {0xB8}},
      {"AltRight", 230, {0xE0, 0x38}, {0xE0, 0xB8}},
      {"NumpadEnter", 88, {0xE0, 0x1C}, {0xE0, 0x9C}},
      {"NumpadDivide", 84, {0xE0, 0x35}, {0xE0, 0xB5}},
      {"ArrowUp", 82, {0xE0, 0x48}, {0xE0, 0xC8}},
      {"ArrowLeft", 80, {0xE0, 0x4B}, {0xE0, 0xCB}},
      {"ArrowRight", 79, {0xE0, 0x4D}, {0xE0, 0xCD}},
      {"ArrowDown", 81, {0xE0, 0x50}, {0xE0, 0xD0}},
      // Keys without a plain set-1 sequence send nothing.
      {"PrintScreen", 70, {}, {}},
      {"Pause", 72, {}, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(host::KeyUsageByName(r.name), r.usage);
    Bytes make, brk;
    host::AppendMake(host::ScanCodeOf(r.usage), make);
    host::AppendBreak(host::ScanCodeOf(r.usage), brk);
    EXPECT_EQ(make, r.make);
    EXPECT_EQ(brk, r.brk);
  }
  EXPECT_EQ(host::KeyUsageByName("arrowup"), 82) << "names are matched whatever their case";
  EXPECT_EQ(host::KeyUsageByName("Arrow"), std::nullopt);
  EXPECT_EQ(host::KeyUsageByName(""), std::nullopt);
  EXPECT_EQ(host::ScanCodeOf(0).make, 0);
  EXPECT_EQ(host::ScanCodeOf(0xFFFF).make, 0);
  EXPECT_EQ(host::KeyName(0xFFFF), "");
}

// Every key that sends something sends a make code in 1..0x7F (0x00 would touch every
// empty entry of a key table), no two physical keys send the same bytes (except ISO's
// extra key beside Enter, which is the US backslash's position), and every key's name
// leads back to it.
TEST(InputMapKeyboard, CodesAreValidAndDistinctAndNamesLeadBack) {
  std::vector<int> owner(256, -1);
  std::set<std::string> names;
  int keys = 0;
  for (int usage = 0; usage < 256; ++usage) {
    std::string name(host::KeyName(static_cast<uint16_t>(usage)));
    if (name.empty()) continue;
    EXPECT_TRUE(names.insert(name).second) << name << " names two keys";
    EXPECT_EQ(host::KeyUsageByName(name), usage) << name;
    host::ScanCode c = host::ScanCodeOf(static_cast<uint16_t>(usage));
    if (c.make == 0) continue;
    ++keys;
    EXPECT_LT(c.make, 0x80) << name;
    int slot = c.make | (c.extended ? 0x80 : 0);
    if (owner[slot] >= 0 && name != "IntlHash") ADD_FAILURE() << name << " and key " << owner[slot] << " send the same bytes";
    owner[slot] = usage;
  }
  EXPECT_GE(keys, 100);  // a full PC keyboard
}

// The window hands the map SDL's scancodes as the keys' usages.
TEST(InputMapKeyboard, UsagesAreSdlsScancodes) {
  const std::pair<SDL_Scancode, const char*> keys[] = {
      {SDL_SCANCODE_A, "KeyA"},          {SDL_SCANCODE_W, "KeyW"},           {SDL_SCANCODE_1, "Digit1"},
      {SDL_SCANCODE_0, "Digit0"},        {SDL_SCANCODE_ESCAPE, "Escape"},    {SDL_SCANCODE_MINUS, "Minus"},
      {SDL_SCANCODE_EQUALS, "Equal"},    {SDL_SCANCODE_NONUSHASH, "IntlHash"}, {SDL_SCANCODE_COMMA, "Comma"},
      {SDL_SCANCODE_F12, "F12"},         {SDL_SCANCODE_PAUSE, "Pause"},      {SDL_SCANCODE_HOME, "Home"},
      {SDL_SCANCODE_UP, "ArrowUp"},      {SDL_SCANCODE_KP_DIVIDE, "NumpadDivide"}, {SDL_SCANCODE_KP_7, "Numpad7"},
      {SDL_SCANCODE_KP_PERIOD, "NumpadDecimal"}, {SDL_SCANCODE_NONUSBACKSLASH, "IntlBackslash"},
      {SDL_SCANCODE_APPLICATION, "ContextMenu"}, {SDL_SCANCODE_LCTRL, "ControlLeft"}, {SDL_SCANCODE_RGUI, "MetaRight"},
  };
  for (const auto& [scancode, name] : keys) EXPECT_EQ(host::KeyName(static_cast<uint16_t>(scancode)), name);
}

// --- Default bindings -----------------------------------------------------------------

// What each person's input sends, or which command it gives.
TEST(InputMapDefaults, EveryInputDoesWhatTheHelpSays) {
  struct Row {
    const char* what;
    Input input;
    Bytes make, brk;
    Command command;
  };
  const Row rows[] = {
      {"Up: Home, faster forward", Key("ArrowUp"), {0xE0, 0x47}, {0xE0, 0xC7}, Command::None},
      {"Down: End, faster backward", Key("ArrowDown"), {0xE0, 0x4F}, {0xE0, 0xCF}, Command::None},
      {"Left: Delete, turn left", Key("ArrowLeft"), {0xE0, 0x53}, {0xE0, 0xD3}, Command::None},
      {"Right: Page Down, turn right", Key("ArrowRight"), {0xE0, 0x51}, {0xE0, 0xD1}, Command::None},
      {"comma: Insert, slide left", Key("Comma"), {0xE0, 0x52}, {0xE0, 0xD2}, Command::None},
      {"period: Page Up, slide right", Key("Period"), {0xE0, 0x49}, {0xE0, 0xC9}, Command::None},
      {"W", Key("KeyW"), {0x47}, {0xC7}, Command::None},
      {"S", Key("KeyS"), {0x4F}, {0xCF}, Command::None},
      {"A", Key("KeyA"), {0x53}, {0xD3}, Command::None},
      {"D", Key("KeyD"), {0x51}, {0xD1}, Command::None},
      {"Q", Key("KeyQ"), {0x52}, {0xD2}, Command::None},
      {"E", Key("KeyE"), {0x49}, {0xC9}, Command::None},
      {"R: minus, rise", Key("KeyR"), {0x0C}, {0x8C}, Command::None},
      {"F: equals, sink", Key("KeyF"), {0x0D}, {0x8D}, Command::None},
      {"the keypad's own arrows stay", Key("Numpad8"), {0x48}, {0xC8}, Command::None},
      {"a key no binding names sends its own code", Key("KeyZ"), {0x2C}, {0xAC}, Command::None},
      {"P", Key("KeyP"), {}, {}, Command::Pause},
      {"Pause", Key("Pause"), {}, {}, Command::Pause},
      {"9", Key("Digit9"), {}, {}, Command::VolumeDown},
      {"0", Key("Digit0"), {}, {}, Command::VolumeUp},
      {"M", Key("KeyM"), {}, {}, Command::Mute},
      {"F11", Key("F11"), {}, {}, Command::Fullscreen},
      {"F12", Key("F12"), {}, {}, Command::Screenshot},
      {"F9", Key("F9"), {}, {}, Command::Record},
      {"Start: Esc", Input::Button(PadButton::Start), {0x01}, {0x81}, Command::None},
      {"Back", Input::Button(PadButton::Back), {}, {}, Command::Pause},
      {"left shoulder: slide left", Input::Button(PadButton::LeftShoulder), {0x52}, {0xD2}, Command::None},
      {"right shoulder: slide right", Input::Button(PadButton::RightShoulder), {0x49}, {0xC9}, Command::None},
      {"d-pad up", Input::Button(PadButton::DpadUp), {0x47}, {0xC7}, Command::None},
      {"d-pad right", Input::Button(PadButton::DpadRight), {0x51}, {0xD1}, Command::None},
      {"A does nothing", Input::Button(PadButton::A), {}, {}, Command::None},
      {"the picture's rise button", Input::Screen(ScreenButton::Rise), {0x0C}, {0x8C}, Command::None},
      {"the picture's sink button", Input::Screen(ScreenButton::Sink), {0x0D}, {0x8D}, Command::None},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    InputMap map;
    Bytes make, brk;
    InputMap::Pressed p = map.press(r.input, At(0), make);
    map.release(r.input, At(kLong), brk);
    EXPECT_EQ(make, r.make);
    EXPECT_EQ(brk, r.brk);
    EXPECT_EQ(p.command, r.command);
    EXPECT_EQ(p.programKey, !r.make.empty() && host::ProgramReads(r.make.back()));
  }
}

// The sticks and triggers, each direction at full deflection: the key it holds.
TEST(InputMapDefaults, SticksAndTriggersHoldTheFlightKeys) {
  struct Row {
    Axis axis;
    double value;
    uint8_t make;
  };
  const Row rows[] = {
      {Axis::LeftY, -1, 0x47}, {Axis::LeftY, 1, 0x4F},  {Axis::LeftX, -1, 0x53},       {Axis::LeftX, 1, 0x51},
      {Axis::RightX, -1, 0x52}, {Axis::RightX, 1, 0x49}, {Axis::RightTrigger, 1, 0x0C}, {Axis::LeftTrigger, 1, 0x0D},
      {Axis::DragY, -1, 0x47},  {Axis::DragY, 1, 0x4F},   {Axis::DragX, -1, 0x53},       {Axis::DragX, 1, 0x51},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "axis " << static_cast<int>(r.axis) << " at " << r.value);
    InputMap map;
    Bytes out;
    map.axis(r.axis, r.value, At(0));
    map.update(At(0), out);
    EXPECT_EQ(out, (Bytes{r.make}));
    map.axis(r.axis, 0, At(10));
    map.update(Tick(1), out);
    EXPECT_EQ(out, (Bytes{r.make, static_cast<uint8_t>(r.make | 0x80)}));
  }
  // The right stick's up and down do nothing.
  InputMap map;
  Bytes out;
  map.axis(Axis::RightY, -1, At(0));
  map.update(At(0), out);
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(map.nextDue());
}

// --- Holding keys ------------------------------------------------------------------------

TEST(InputMapHolding, BreakOnlyAfterMakeAndRepeatsResendMake) {
  InputMap map;
  Bytes out;
  map.release(Key("Home"), At(0), out);  // never went down: nothing
  EXPECT_TRUE(out.empty());
  map.press(Key("PrintScreen"), At(0), out);
  EXPECT_TRUE(out.empty());

  map.press(Key("Home"), At(0), out);
  map.press(Key("Home"), At(30), out, true);  // typematic repeat
  EXPECT_TRUE(map.held(0x47));
  map.release(Key("Home"), At(kLong), out);
  map.release(Key("Home"), At(kLong), out);  // a second release sends nothing more
  EXPECT_EQ(out, (Bytes{0xE0, 0x47, 0xE0, 0x47, 0xE0, 0xC7}));
  EXPECT_FALSE(map.held(0x47));
  EXPECT_FALSE(map.nextDue());

  // A command is given once, at the press.
  EXPECT_EQ(map.press(Key("KeyP"), At(200), out).command, Command::Pause);
  EXPECT_EQ(map.press(Key("KeyP"), At(230), out, true).command, Command::None);
}

TEST(InputMapHolding, ReleaseAllLetsGoOfEveryInputOnce) {
  InputMap map;
  Bytes out;
  map.press(Key("Numpad7"), At(0), out);
  map.press(Key("Delete"), At(0), out);
  map.press(Key("Minus"), At(0), out);
  map.press(Input::Button(PadButton::RightShoulder), At(0), out);
  map.press(Key("KeyZ"), At(0), out);
  map.release(Key("KeyZ"), At(kLong), out);
  out.clear();

  map.releaseAll(At(kLong), out);
  // Keys in the order of their usage (minus, Delete, keypad 7), then the pad's button.
  EXPECT_EQ(out, (Bytes{0x8C, 0xE0, 0xD3, 0xC7, 0xC9}));
  out.clear();
  map.releaseAll(At(kLong), out);
  map.release(Key("Delete"), At(kLong), out);  // the real key-up after focus came back
  EXPECT_TRUE(out.empty());
}

// A make and break within one tick: the break waits until a tick (and the margin)
// after the make, so the program's next tick still finds the key held.
TEST(InputMapHolding, TapShorterThanATickHoldsItsBreakBack) {
  const double hold = std::chrono::duration<double, std::milli>(InputMap::kTapHold).count();
  ASSERT_GE(InputMap::kTapHold, InputMap::kTick);
  InputMap map;
  Bytes out;
  map.press(Key("Escape"), At(1000), out);
  map.release(Key("Escape"), At(1000.1), out);
  EXPECT_EQ(out, (Bytes{0x01}));
  ASSERT_TRUE(map.nextDue());
  EXPECT_EQ(*map.nextDue(), At(1000) + InputMap::kTapHold);
  map.update(At(1000 + hold - 0.01), out);
  EXPECT_EQ(out, (Bytes{0x01}));
  map.update(At(1000 + hold), out);
  EXPECT_EQ(out, (Bytes{0x01, 0x81}));
  EXPECT_FALSE(map.nextDue());
  map.update(At(5000), out);  // sent once
  EXPECT_EQ(out, (Bytes{0x01, 0x81}));

  // Pressed again while the break waits: the key simply stays down, and its tick is
  // counted from the first make.
  out.clear();
  map.press(Key("Numpad7"), At(2000), out);
  map.release(Key("Numpad7"), At(2001), out);
  map.press(Key("Numpad7"), At(2002), out);
  EXPECT_FALSE(map.nextDue());
  map.release(Key("Numpad7"), At(2000 + hold + 1), out);
  EXPECT_EQ(out, (Bytes{0x47, 0x47, 0xC7}));

  // Focus lost just after a tap: the tap is still held back.
  out.clear();
  map.press(Key("Minus"), At(3000), out);
  map.releaseAll(At(3001), out);
  EXPECT_EQ(out, (Bytes{0x0C}));
  map.update(At(3000 + hold), out);
  EXPECT_EQ(out, (Bytes{0x0C, 0x8C}));
}

// Two inputs of one key: the key is held while either is, and goes up with the last,
// with the last one's bytes.
TEST(InputMapHolding, InputsOfOneKeyAreCounted) {
  struct Pair {
    const char* what;
    Input first, second;
    Bytes lastBreak;   // the break of the input let go of last
    Bytes firstBreak;  // the break of the first, let go of last
  };
  const Pair pairs[] = {
      {"Home + Up", Key("Home"), Key("ArrowUp"), {0xE0, 0xC7}, {0xE0, 0xC7}},
      {"Up + keypad 7", Key("ArrowUp"), Key("Numpad7"), {0xC7}, {0xE0, 0xC7}},
      {"Left + keypad Del", Key("ArrowLeft"), Key("NumpadDecimal"), {0xD3}, {0xE0, 0xD3}},
      {"comma + Insert", Key("Comma"), Key("Insert"), {0xE0, 0xD2}, {0xE0, 0xD2}},
      {"W + d-pad up", Key("KeyW"), Input::Button(PadButton::DpadUp), {0xC7}, {0xC7}},
      {"rise button + R", Input::Screen(ScreenButton::Rise), Key("KeyR"), {0x8C}, {0x8C}},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.what);
    InputMap map;
    Bytes out;
    map.press(p.first, At(0), out);
    map.press(p.second, At(10), out);
    out.clear();
    map.release(p.first, At(kLong), out);  // the other still holds the key
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(map.nextDue());
    map.release(p.second, At(2 * kLong), out);
    EXPECT_EQ(out, p.lastBreak);
    // And the other order of release, the last through releaseAll.
    map.press(p.first, At(3 * kLong), out);
    map.press(p.second, At(3 * kLong), out);
    out.clear();
    map.release(p.second, At(4 * kLong), out);
    EXPECT_TRUE(out.empty());
    map.releaseAll(At(4 * kLong), out);
    EXPECT_EQ(out, p.firstBreak);
  }
}

// --- Analogue inputs -------------------------------------------------------------------

// Runs `ticks` ticks of update() with the left stick's forward at `value`: how many ticks
// the program's Home is held through, and the bytes sent.
struct StickRun {
  int held = 0;
  Bytes bytes;
};
StickRun HoldStick(InputMap& map, double value, int ticks, Time from = Time{}) {
  StickRun r;
  map.axis(Axis::LeftY, -value, from);
  for (int t = 0; t < ticks; ++t) {
    const Time now = from + t * InputMap::kTick;
    if (map.nextDue() && *map.nextDue() > now) {
      ADD_FAILURE() << "update() is not due at tick " << t;
      return r;
    }
    map.update(now, r.bytes);
    if (map.held(0x47)) ++r.held;
  }
  return r;
}

// A stick holds its key for the share of ticks its deflection asks for, past its dead
// zone: a half-deflected stick every second tick, a full one throughout.
TEST(InputMapAnalogue, DeflectionIsTheShareOfTicksHeld) {
  const double zone = 0.24;  // the sticks'
  struct Row {
    double value;
    int held;  // of 120 ticks
  };
  const Row rows[] = {
      {1.0, 120}, {zone + (1 - zone) * 0.5, 60}, {zone + (1 - zone) * 0.25, 30}, {zone + (1 - zone) * 0.75, 90},
      {zone + (1 - zone) * 0.1, 12}, {zone, 0}, {0.1, 0}, {0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.value);
    InputMap map;
    StickRun run = HoldStick(map, r.value, 120);
    EXPECT_NEAR(run.held, r.held, 1);
    // A make at each tick the key goes down, a break at each it goes up.
    int makes = 0, breaks = 0;
    for (uint8_t b : run.bytes) {
      EXPECT_TRUE(b == 0x47 || b == 0xC7) << int(b);
      (b == 0x47 ? makes : breaks) += 1;
    }
    EXPECT_GE(makes, breaks);
    EXPECT_LE(makes - breaks, 1);
    if (r.held == 120) {
      EXPECT_EQ(run.bytes, (Bytes{0x47})) << "a full stick holds the key once, without breaks";
    }
  }
}

// Half deflected, the key goes down at the first tick (a person sees the stick work at
// once) and alternates from there; the stick let go, its key goes up at the next tick.
TEST(InputMapAnalogue, HalfDeflectedAlternatesFromTheFirstTickAndStopsAtRest) {
  InputMap map;
  StickRun run = HoldStick(map, 0.24 + 0.76 * 0.5, 6);
  EXPECT_EQ(run.bytes, (Bytes{0x47, 0xC7, 0x47, 0xC7, 0x47, 0xC7}));
  StickRun more = HoldStick(map, 1.0, 3, Tick(6));
  EXPECT_EQ(more.bytes, (Bytes{0x47}));
  map.axis(Axis::LeftY, 0, Tick(9));
  Bytes out;
  map.update(Tick(9), out);
  EXPECT_EQ(out, (Bytes{0xC7}));
  EXPECT_FALSE(map.held(0x47));
  map.update(Tick(10), out);
  EXPECT_FALSE(map.nextDue()) << "at rest nothing ticks";
}

// A key held down holds the code whatever the stick does; the stick's pulses send nothing
// meanwhile, and when the key goes up in a tick the stick does not hold, it breaks at once.
TEST(InputMapAnalogue, AKeyAndAStickOnOneCode) {
  InputMap map;
  Bytes out;
  map.press(Key("KeyW"), At(0), out);
  StickRun run = HoldStick(map, 0.24 + 0.76 * 0.5, 5, At(1));
  EXPECT_TRUE(run.bytes.empty());
  EXPECT_EQ(run.held, 5);
  // Tick 4 (the fifth) held the pulse: the key's release leaves it to the pulse.
  map.release(Key("KeyW"), Tick(4, 2), out);
  EXPECT_EQ(out, (Bytes{0x47}));
  map.update(Tick(5, 1), out);  // the pulse's off tick
  EXPECT_EQ(out, (Bytes{0x47, 0xC7}));
}

// Two axes on one key: the larger deflection counts. A drag is a stick on the picture,
// full at kDragFull of its height.
TEST(InputMapAnalogue, TheLargerDeflectionOfTwoAxesCounts) {
  InputMap map;
  map.drag(0, -InputMap::kDragFull, At(0));  // full forward
  StickRun run = HoldStick(map, 0.24 + 0.76 * 0.5, 60);
  EXPECT_EQ(run.held, 60);
  map.drag(0, 0, Tick(60));
  StickRun half = HoldStick(map, 0.24 + 0.76 * 0.5, 60, Tick(60));
  EXPECT_NEAR(half.held, 30, 1);
  // A drag within its dead zone does nothing; sideways it turns.
  InputMap still;
  Bytes out;
  still.drag(0.01, 0.01, At(0));
  still.update(At(0), out);
  EXPECT_TRUE(out.empty());
  still.drag(InputMap::kDragFull * 2, 0, At(10));
  still.update(At(10), out);
  EXPECT_EQ(out, (Bytes{0x51}));
}

// An update that comes late steps once and goes on from there: lost ticks are not made
// up in a burst of makes and breaks between two of the program's ticks.
TEST(InputMapAnalogue, ALateUpdateDoesNotCatchUp) {
  InputMap map;
  Bytes out;
  map.axis(Axis::LeftY, -(0.24 + 0.76 * 0.5), At(0));
  map.update(At(0), out);
  map.update(Tick(10), out);  // nine ticks late
  EXPECT_EQ(out, (Bytes{0x47, 0xC7}));
  ASSERT_TRUE(map.nextDue());
  EXPECT_EQ(*map.nextDue(), Tick(11));
}

TEST(InputMapAnalogue, ReleasesEndThePulses) {
  InputMap map;
  Bytes out;
  map.axis(Axis::LeftY, -1, At(0));
  map.drag(InputMap::kDragFull, 0, At(0));
  map.press(Input::Button(PadButton::LeftShoulder), At(0), out);
  map.press(Key("KeyR"), At(0), out);
  map.update(At(0), out);
  EXPECT_EQ(out, (Bytes{0x52, 0x0C, 0x47, 0x51}));
  out.clear();
  // The pad unplugged: its button and stick let go; the key and the drag hold on.
  map.releasePad(At(kLong), out);
  EXPECT_EQ(out, (Bytes{0xD2, 0xC7}));
  EXPECT_TRUE(map.held(0x0C));
  EXPECT_TRUE(map.held(0x51));
  out.clear();
  map.releaseAll(At(kLong), out);
  EXPECT_EQ(out, (Bytes{0x8C, 0xD1}));
  map.update(At(2 * kLong), out);
  EXPECT_EQ(out, (Bytes{0x8C, 0xD1})) << "the axes are at rest after releaseAll";
  EXPECT_FALSE(map.nextDue());
}

// --- The table ------------------------------------------------------------------------

TEST(InputMapTable, ATableThatCanBeFilled) {
  InputMap map;
  Bytes out;
  map.bind(Key("KeyW"), {{}, Command::Mute});
  EXPECT_EQ(map.press(Key("KeyW"), At(0), out).command, Command::Mute);
  map.unbind(Key("KeyW"));  // its own code again
  map.press(Key("KeyW"), At(0), out);
  EXPECT_EQ(out, (Bytes{0x11}));
  map.release(Key("KeyW"), At(kLong), out);
  out.clear();

  // Bound again while held: the release lets go of what the press held.
  map.bind(Input::Button(PadButton::A), {{0x0C, false}, Command::None});
  map.press(Input::Button(PadButton::A), At(0), out);
  map.bind(Input::Button(PadButton::A), {{0x0D, false}, Command::None});
  map.release(Input::Button(PadButton::A), At(kLong), out);
  EXPECT_EQ(out, (Bytes{0x0C, 0x8C}));
  EXPECT_EQ(map.targetOf(Input::Button(PadButton::A)).key.make, 0x0D);

  // An axis bound to a command gives it as it crosses half-way, once.
  map.bind(Input::Stick(Axis::RightY, +1), {{}, Command::Pause});
  EXPECT_EQ(map.axis(Axis::RightY, 0.4, At(0)), Command::None);
  EXPECT_EQ(map.axis(Axis::RightY, 0.6, At(0)), Command::Pause);
  EXPECT_EQ(map.axis(Axis::RightY, 0.9, At(0)), Command::None);
  EXPECT_EQ(map.axis(Axis::RightY, 0.1, At(0)), Command::None);
  EXPECT_EQ(map.axis(Axis::RightY, 0.7, At(0)), Command::Pause);
}

TEST(InputMapTable, NamesOfButtonsAxesAndCommands) {
  EXPECT_EQ(host::PadButtonByName("start"), PadButton::Start);
  EXPECT_EQ(host::PadButtonByName("LeftShoulder"), PadButton::LeftShoulder);
  EXPECT_EQ(host::PadButtonByName("dpright"), PadButton::DpadRight);
  EXPECT_EQ(host::PadButtonByName("select"), std::nullopt);
  EXPECT_EQ(host::AxisByName("righttrigger"), Axis::RightTrigger);
  EXPECT_EQ(host::AxisByName("lefty"), Axis::LeftY);
  EXPECT_EQ(host::AxisByName("z"), std::nullopt);
  for (Command c : {Command::Pause, Command::VolumeDown, Command::VolumeUp, Command::Mute, Command::Fullscreen,
                    Command::Screenshot, Command::Record}) {
    EXPECT_EQ(host::CommandByName(host::CommandName(c)), c) << host::CommandName(c);
  }
  EXPECT_EQ(host::CommandByName("volume-up"), Command::VolumeUp);
  EXPECT_EQ(host::CommandByName("louder"), std::nullopt);
}

}  // namespace
