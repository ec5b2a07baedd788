// key_bindings_test.cpp -- keys bound to the program's keys and the window's actions:
// what each key sends once bound, and the keys' names.
#include <gtest/gtest.h>

#include <vector>

#include "host/session/key_bindings.h"
#include "host/session/scancodes.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Make(const host::KeyBindings& b, SDL_Scancode key) {
  Bytes out;
  host::AppendMake(b.sentCodeOf(key), out);
  return out;
}

// Binding moves keys: the new ones send the action's bytes, the ones it had before go
// back to their own (a PC key such as Home still flies, by its own code), a key bound
// to another action leaves its old one, and a window action's keys send nothing.
TEST(KeyBindings, BoundKeysSendTheActionsBytesAndTheOthersTheirOwn) {
  host::KeyBindings b;
  b.bind(host::Action::Faster, {SDL_SCANCODE_W, SDL_SCANCODE_LEFT});
  struct Row {
    SDL_Scancode key;
    Bytes make;
  };
  const Row rows[] = {
      {SDL_SCANCODE_W, {0xE0, 0x47}},     // now faster
      {SDL_SCANCODE_LEFT, {0xE0, 0x47}},  // taken from turn-left
      {SDL_SCANCODE_UP, {0xE0, 0x48}},    // no longer faster: its own bytes
      {SDL_SCANCODE_HOME, {0xE0, 0x47}},  // unbound, and its own bytes are Home's
      {SDL_SCANCODE_KP_7, {0x47}},        // unbound: the keypad's own
      {SDL_SCANCODE_DELETE, {0xE0, 0x53}},  // turn-left keeps its other keys
      {SDL_SCANCODE_F12, {}},             // the screenshot: nothing for the program
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Make(b, r.key), r.make) << host::KeyName(r.key);
  }
  EXPECT_EQ(b.keysOf(host::Action::Faster), (std::vector<SDL_Scancode>{SDL_SCANCODE_W, SDL_SCANCODE_LEFT}));
  EXPECT_EQ(b.keysOf(host::Action::TurnLeft),
            (std::vector<SDL_Scancode>{SDL_SCANCODE_DELETE, SDL_SCANCODE_KP_PERIOD}));
  EXPECT_EQ(b.actionOf(SDL_SCANCODE_F12), host::Action::Screenshot);
  b.bind(host::Action::Screenshot, {SDL_SCANCODE_P});
  EXPECT_FALSE(b.actionOf(SDL_SCANCODE_F12));
  EXPECT_EQ(Make(b, SDL_SCANCODE_F12), (Bytes{0x58}));
  EXPECT_EQ(Make(b, SDL_SCANCODE_P), Bytes{});
}

// A held key keeps the bytes it was pressed with: HeldKeys sends what its bindings say.
TEST(KeyBindings, HeldKeysSendTheBindingsBytes) {
  host::KeyBindings b;
  b.bind(host::Action::Rise, {SDL_SCANCODE_R});
  host::HeldKeys held(b);
  Bytes out;
  const auto t = host::HeldKeys::Time{};
  held.press(SDL_SCANCODE_R, t, out);
  held.release(SDL_SCANCODE_R, t + std::chrono::seconds(1), out);
  EXPECT_EQ(out, (Bytes{0x0C, 0x8C}));
}

TEST(KeyBindings, EveryNamedKeyIsFoundByItsNameInAnyCase) {
  int named = 0;
  for (int k = 0; k < SDL_NUM_SCANCODES; ++k) {
    const auto key = static_cast<SDL_Scancode>(k);
    const std::string name(host::KeyName(key));
    if (name.empty()) continue;
    ++named;
    EXPECT_EQ(host::KeyByName(name), key) << name;
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(host::KeyByName(lower), key) << lower;
    EXPECT_NE(host::Set1CodeOf(key).code, 0) << name << " is named but sends nothing";
  }
  EXPECT_EQ(host::KeyName(SDL_SCANCODE_KP_7), "Numpad7");
  EXPECT_EQ(host::KeyName(SDL_SCANCODE_0), "Digit0");
  EXPECT_EQ(host::KeyName(SDL_SCANCODE_UP), "ArrowUp");
  EXPECT_GT(named, 100);
}

TEST(KeyBindings, KeyListsNameEachKeyOrSayWhichWordIsNone) {
  std::vector<SDL_Scancode> keys;
  std::string error;
  ASSERT_TRUE(host::ParseKeyList("  Home\tnumpad7 ArrowUp ", keys, error)) << error;
  EXPECT_EQ(keys, (std::vector<SDL_Scancode>{SDL_SCANCODE_HOME, SDL_SCANCODE_KP_7, SDL_SCANCODE_UP}));
  EXPECT_FALSE(host::ParseKeyList("Home Up", keys, error));
  EXPECT_NE(error.find("'Up' is no key name"), std::string::npos) << error;
  EXPECT_FALSE(host::ParseKeyList("   ", keys, error));
}

}  // namespace
