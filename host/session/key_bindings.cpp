// key_bindings.cpp -- the actions, the keys' names and the binding table.
#include "host/session/key_bindings.h"

#include <strings.h>

namespace host {

namespace {

// Turns key presses into the bytes a keyboard would send, by way of a table that maps each
// scancode to an action. The constant tables here give each action its name and its set 1 code,
// the starting keys, and the spelling of the key names. Key lists written as text go through
// ParseKeyList and KeyByName to scancodes, which bind() then enters in the table. When a key is
// pressed, actionOf() looks it up, and sentCodeOf() picks the action's code or the key's own. The
// name table is shared, built at its first use and not changed after that.
constexpr Set1Code Cursor(uint8_t code) { return {code, true}; }
constexpr Set1Code Plain(uint8_t code) { return {code, false}; }

// The rows must stand in the order of the enum, since InfoOf() uses an action's value as the
// index. The rows with {} send no code, which marks them as window actions.
constexpr std::array<ActionInfo, kActions> kActionTable = {{
    {Action::Faster, "faster", Cursor(0x47), "faster forward (Home)"},
    {Action::Slower, "slower", Cursor(0x4F), "faster backward (End)"},
    {Action::TurnLeft, "turn-left", Cursor(0x53), "turn left (Delete)"},
    {Action::TurnRight, "turn-right", Cursor(0x51), "turn right (Page Down)"},
    {Action::SlideLeft, "slide-left", Cursor(0x52), "slide left (Insert)"},
    {Action::SlideRight, "slide-right", Cursor(0x49), "slide right (Page Up)"},
    {Action::Rise, "rise", Plain(0x0C), "rise (minus)"},
    {Action::Sink, "sink", Plain(0x0D), "sink (equals)"},
    {Action::Quit, "quit", Plain(0x01), "fade out and quit (Esc)"},
    {Action::Fullscreen, "fullscreen", {}, "fullscreen on and off (Alt+Enter does it too)"},
    {Action::Screenshot, "screenshot", {}, "save the frame shown as grotto-NNNN.png in the capture folder"},
    {Action::Record, "record", {}, "start and stop recording keys, video and sound in the capture folder"},
}};

struct DefaultBinding {
  Action action;
  // Slots left out of a row are zero, which is SDL_SCANCODE_UNKNOWN, and the KeyBindings
  // constructor skips them. A fourth default key needs a larger array.
  SDL_Scancode keys[3];
};

// No key stands in two rows. If one did, the later row would win, because the constructor writes
// the rows in order.
constexpr DefaultBinding kDefaults[] = {
    {Action::Faster, {SDL_SCANCODE_HOME, SDL_SCANCODE_KP_7, SDL_SCANCODE_UP}},
    {Action::Slower, {SDL_SCANCODE_END, SDL_SCANCODE_KP_1, SDL_SCANCODE_DOWN}},
    {Action::TurnLeft, {SDL_SCANCODE_DELETE, SDL_SCANCODE_KP_PERIOD, SDL_SCANCODE_LEFT}},
    {Action::TurnRight, {SDL_SCANCODE_PAGEDOWN, SDL_SCANCODE_KP_3, SDL_SCANCODE_RIGHT}},
    {Action::SlideLeft, {SDL_SCANCODE_INSERT, SDL_SCANCODE_KP_0, SDL_SCANCODE_COMMA}},
    {Action::SlideRight, {SDL_SCANCODE_PAGEUP, SDL_SCANCODE_KP_9, SDL_SCANCODE_PERIOD}},
    {Action::Rise, {SDL_SCANCODE_MINUS}},
    {Action::Sink, {SDL_SCANCODE_EQUALS}},
    {Action::Quit, {SDL_SCANCODE_ESCAPE}},
    {Action::Fullscreen, {SDL_SCANCODE_F11}},
    {Action::Screenshot, {SDL_SCANCODE_F12}},
    {Action::Record, {SDL_SCANCODE_F9}},
};

struct NamedKey {
  SDL_Scancode key;
  const char* name;
};

// The keys whose names are not made by a rule (KeyA.., Digit0.., F1.., Numpad0..).
constexpr NamedKey kNamedKeys[] = {
    {SDL_SCANCODE_RETURN, "Enter"},          {SDL_SCANCODE_ESCAPE, "Escape"},
    {SDL_SCANCODE_BACKSPACE, "Backspace"},   {SDL_SCANCODE_TAB, "Tab"},
    {SDL_SCANCODE_SPACE, "Space"},           {SDL_SCANCODE_MINUS, "Minus"},
    {SDL_SCANCODE_EQUALS, "Equal"},          {SDL_SCANCODE_LEFTBRACKET, "BracketLeft"},
    {SDL_SCANCODE_RIGHTBRACKET, "BracketRight"}, {SDL_SCANCODE_BACKSLASH, "Backslash"},
    {SDL_SCANCODE_SEMICOLON, "Semicolon"},   {SDL_SCANCODE_APOSTROPHE, "Quote"},
    {SDL_SCANCODE_GRAVE, "Backquote"},       {SDL_SCANCODE_COMMA, "Comma"},
    {SDL_SCANCODE_PERIOD, "Period"},         {SDL_SCANCODE_SLASH, "Slash"},
    {SDL_SCANCODE_CAPSLOCK, "CapsLock"},     {SDL_SCANCODE_SCROLLLOCK, "ScrollLock"},
    {SDL_SCANCODE_INSERT, "Insert"},         {SDL_SCANCODE_HOME, "Home"},
    {SDL_SCANCODE_PAGEUP, "PageUp"},         {SDL_SCANCODE_DELETE, "Delete"},
    {SDL_SCANCODE_END, "End"},               {SDL_SCANCODE_PAGEDOWN, "PageDown"},
    {SDL_SCANCODE_RIGHT, "ArrowRight"},      {SDL_SCANCODE_LEFT, "ArrowLeft"},
    {SDL_SCANCODE_DOWN, "ArrowDown"},        {SDL_SCANCODE_UP, "ArrowUp"},
    {SDL_SCANCODE_NUMLOCKCLEAR, "NumLock"},  {SDL_SCANCODE_KP_DIVIDE, "NumpadDivide"},
    {SDL_SCANCODE_KP_MULTIPLY, "NumpadMultiply"}, {SDL_SCANCODE_KP_MINUS, "NumpadSubtract"},
    {SDL_SCANCODE_KP_PLUS, "NumpadAdd"},     {SDL_SCANCODE_KP_ENTER, "NumpadEnter"},
    {SDL_SCANCODE_KP_PERIOD, "NumpadDecimal"}, {SDL_SCANCODE_NONUSBACKSLASH, "IntlBackslash"},
    {SDL_SCANCODE_APPLICATION, "ContextMenu"}, {SDL_SCANCODE_LCTRL, "ControlLeft"},
    {SDL_SCANCODE_LSHIFT, "ShiftLeft"},      {SDL_SCANCODE_LALT, "AltLeft"},
    {SDL_SCANCODE_LGUI, "MetaLeft"},         {SDL_SCANCODE_RCTRL, "ControlRight"},
    {SDL_SCANCODE_RSHIFT, "ShiftRight"},     {SDL_SCANCODE_RALT, "AltRight"},
    {SDL_SCANCODE_RGUI, "MetaRight"},
};

// Every key's name, indexed by scancode; built once.
const std::array<std::string, SDL_NUM_SCANCODES>& Names() {
  // A function's static is initialised once even when several threads arrive together, and it
  // outlives the callers that hold views into it.
  static const std::array<std::string, SDL_NUM_SCANCODES> names = [] {
    // Entries that get no name below stay empty, and KeyByName() passes over them.
    std::array<std::string, SDL_NUM_SCANCODES> n{};
    for (int i = 0; i < 26; ++i) n[SDL_SCANCODE_A + i] = std::string("Key") + static_cast<char>('A' + i);
    // SDL numbers the digit keys 1 to 9 and then 0, hence the remainder: i = 0 gives Digit1, i = 8
    // gives Digit9 and i = 9 gives Digit0. The keypad loop below does the same.
    for (int i = 0; i < 10; ++i) n[SDL_SCANCODE_1 + i] = "Digit" + std::to_string((i + 1) % 10);
    for (int i = 0; i < 12; ++i) n[SDL_SCANCODE_F1 + i] = "F" + std::to_string(i + 1);
    for (int i = 0; i < 10; ++i) n[SDL_SCANCODE_KP_1 + i] = "Numpad" + std::to_string((i + 1) % 10);
    for (const NamedKey& k : kNamedKeys) n[k.key] = k.name;
    return n;
  }();
  return names;
}

}  // namespace

const std::array<ActionInfo, kActions>& Actions() { return kActionTable; }

// Compares exactly, case included, unlike KeyByName().
std::optional<Action> ActionByName(std::string_view name) {
  for (const ActionInfo& a : kActionTable) {
    if (name == a.name) return a.action;
  }
  return std::nullopt;
}

// Does no range check: the action must be one of the enum's values.
const ActionInfo& InfoOf(Action action) { return kActionTable[static_cast<size_t>(action)]; }

// The view points into the static table, so it stays valid after the call.
std::string_view KeyName(SDL_Scancode key) {
  if (key < 0 || key >= SDL_NUM_SCANCODES) return {};
  return Names()[key];
}

std::optional<SDL_Scancode> KeyByName(std::string_view name) {
  const auto& names = Names();
  for (int k = 0; k < SDL_NUM_SCANCODES; ++k) {
    // The sizes are compared first because strncasecmp would otherwise accept a mere beginning:
    // "F1" would match the first two letters of "F11". Passing the size also matters because a
    // string_view need not end in a zero byte.
    if (!names[k].empty() && names[k].size() == name.size() &&
        strncasecmp(names[k].c_str(), name.data(), name.size()) == 0) {
      return static_cast<SDL_Scancode>(k);
    }
  }
  return std::nullopt;
}

// Clears `keys` first and appends as it goes, so after a failure it holds the words before the bad
// one. A key named twice is listed twice, which bind() takes without harm.
bool ParseKeyList(const std::string& text, std::vector<SDL_Scancode>& keys, std::string& error) {
  keys.clear();
  size_t at = 0;
  while ((at = text.find_first_not_of(" \t", at)) != std::string::npos) {
    size_t end = text.find_first_of(" \t", at);
    const std::string word = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    std::optional<SDL_Scancode> key = KeyByName(word);
    if (!key) {
      error = "'" + word + "' is no key name (key names are as a browser gives them: KeyW, Digit1, F11, ArrowUp, "
              "Home, Numpad7, Minus, Comma, Space, ShiftLeft ...)";
      return false;
    }
    keys.push_back(*key);
    // After the last word `end` is npos, and a search from npos finds nothing, which ends the
    // loop. For "Home Up" the first word runs from 0 to 4, and the next search starts at 4.
    at = end;
  }
  if (keys.empty()) {
    error = "no key named";
    return false;
  }
  return true;
}

KeyBindings::KeyBindings() {
  // Unbound has to be -1, because 0 is Action::Faster.
  action_.fill(-1);
  for (const DefaultBinding& d : kDefaults) {
    for (SDL_Scancode key : d.keys) {
      if (key != SDL_SCANCODE_UNKNOWN) action_[key] = static_cast<int8_t>(d.action);
    }
  }
}

void KeyBindings::bind(Action action, const std::vector<SDL_Scancode>& keys) {
  // The old keys are released before the new ones are set; the other way round, this loop would
  // wipe the new ones as well. An empty `keys` therefore leaves the action with no key at all.
  for (int8_t& a : action_) {
    if (a == static_cast<int8_t>(action)) a = -1;
  }
  for (SDL_Scancode key : keys) {
    // Scancode 0 is SDL_SCANCODE_UNKNOWN and is passed over, as are values that would index
    // outside the table.
    if (key > 0 && key < SDL_NUM_SCANCODES) action_[key] = static_cast<int8_t>(action);
  }
}

std::vector<SDL_Scancode> KeyBindings::keysOf(Action action) const {
  std::vector<SDL_Scancode> keys;
  for (int k = 0; k < SDL_NUM_SCANCODES; ++k) {
    if (action_[k] == static_cast<int8_t>(action)) keys.push_back(static_cast<SDL_Scancode>(k));
  }
  return keys;
}

std::optional<Action> KeyBindings::actionOf(SDL_Scancode key) const {
  // The range is tested before the table is read, so a scancode from outside it counts as unbound.
  if (key < 0 || key >= SDL_NUM_SCANCODES || action_[key] < 0) return std::nullopt;
  return static_cast<Action>(action_[key]);
}

Set1Code KeyBindings::sentCodeOf(SDL_Scancode key) const {
  std::optional<Action> action = actionOf(key);
  // A window action yields its empty code here and does not fall through to the key's own. With
  // the starting bindings, the Up arrow gives Faster and so sends 0x47 with the prefix, the code
  // of Home.
  return action ? InfoOf(*action).code : Set1CodeOf(key);
}

}  // namespace host
