// input_map.cpp -- the keyboard's set-1 table, the default bindings and the map's holding rules.
#include "host/session/input_map.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace host {

namespace {

// A row ties a key's position to its name and bytes. The lookups return the first match, so a
// usage or a name must stand in one row alone; a make code may repeat (0x2B is both Backslash and
// IntlHash).
struct KeyEntry {
  uint16_t usage;
  const char* name;  // KeyboardEvent.code
  uint8_t make;      // 0: no plain set-1 sequence
  bool extended;
};

// A 104-key PC keyboard by USB usage, with the set-1 make code of the key in that
// position. The cursor-block keys send 0xE0 and the code of their keypad twins.
constexpr KeyEntry kKeys[] = {
    {0x04, "KeyA", 0x1E, false},       {0x05, "KeyB", 0x30, false},       {0x06, "KeyC", 0x2E, false},
    {0x07, "KeyD", 0x20, false},       {0x08, "KeyE", 0x12, false},       {0x09, "KeyF", 0x21, false},
    {0x0A, "KeyG", 0x22, false},       {0x0B, "KeyH", 0x23, false},       {0x0C, "KeyI", 0x17, false},
    {0x0D, "KeyJ", 0x24, false},       {0x0E, "KeyK", 0x25, false},       {0x0F, "KeyL", 0x26, false},
    {0x10, "KeyM", 0x32, false},       {0x11, "KeyN", 0x31, false},       {0x12, "KeyO", 0x18, false},
    {0x13, "KeyP", 0x19, false},       {0x14, "KeyQ", 0x10, false},       {0x15, "KeyR", 0x13, false},
    {0x16, "KeyS", 0x1F, false},       {0x17, "KeyT", 0x14, false},       {0x18, "KeyU", 0x16, false},
    {0x19, "KeyV", 0x2F, false},       {0x1A, "KeyW", 0x11, false},       {0x1B, "KeyX", 0x2D, false},
    {0x1C, "KeyY", 0x15, false},       {0x1D, "KeyZ", 0x2C, false},       {0x1E, "Digit1", 0x02, false},
    {0x1F, "Digit2", 0x03, false},     {0x20, "Digit3", 0x04, false},     {0x21, "Digit4", 0x05, false},
    {0x22, "Digit5", 0x06, false},     {0x23, "Digit6", 0x07, false},     {0x24, "Digit7", 0x08, false},
    {0x25, "Digit8", 0x09, false},     {0x26, "Digit9", 0x0A, false},     {0x27, "Digit0", 0x0B, false},
    {0x28, "Enter", 0x1C, false},      {0x29, "Escape", 0x01, false},     {0x2A, "Backspace", 0x0E, false},
    {0x2B, "Tab", 0x0F, false},        {0x2C, "Space", 0x39, false},      {0x2D, "Minus", 0x0C, false},
    {0x2E, "Equal", 0x0D, false},      {0x2F, "BracketLeft", 0x1A, false}, {0x30, "BracketRight", 0x1B, false},
    {0x31, "Backslash", 0x2B, false},
    {0x32, "IntlHash", 0x2B, false},  // ISO's key beside Enter: the US backslash's position
    {0x33, "Semicolon", 0x27, false},  {0x34, "Quote", 0x28, false},      {0x35, "Backquote", 0x29, false},
    {0x36, "Comma", 0x33, false},      {0x37, "Period", 0x34, false},     {0x38, "Slash", 0x35, false},
    {0x39, "CapsLock", 0x3A, false},   {0x3A, "F1", 0x3B, false},         {0x3B, "F2", 0x3C, false},
    {0x3C, "F3", 0x3D, false},         {0x3D, "F4", 0x3E, false},         {0x3E, "F5", 0x3F, false},
    {0x3F, "F6", 0x40, false},         {0x40, "F7", 0x41, false},         {0x41, "F8", 0x42, false},
    {0x42, "F9", 0x43, false},         {0x43, "F10", 0x44, false},        {0x44, "F11", 0x57, false},
    {0x45, "F12", 0x58, false},        {0x46, "PrintScreen", 0, false},   {0x47, "ScrollLock", 0x46, false},
    {0x48, "Pause", 0, false},         {0x49, "Insert", 0x52, true},      {0x4A, "Home", 0x47, true},
    {0x4B, "PageUp", 0x49, true},      {0x4C, "Delete", 0x53, true},      {0x4D, "End", 0x4F, true},
    {0x4E, "PageDown", 0x51, true},    {0x4F, "ArrowRight", 0x4D, true},  {0x50, "ArrowLeft", 0x4B, true},
    {0x51, "ArrowDown", 0x50, true},   {0x52, "ArrowUp", 0x48, true},     {0x53, "NumLock", 0x45, false},
    {0x54, "NumpadDivide", 0x35, true}, {0x55, "NumpadMultiply", 0x37, false},
    {0x56, "NumpadSubtract", 0x4A, false}, {0x57, "NumpadAdd", 0x4E, false}, {0x58, "NumpadEnter", 0x1C, true},
    {0x59, "Numpad1", 0x4F, false},    {0x5A, "Numpad2", 0x50, false},    {0x5B, "Numpad3", 0x51, false},
    {0x5C, "Numpad4", 0x4B, false},    {0x5D, "Numpad5", 0x4C, false},    {0x5E, "Numpad6", 0x4D, false},
    {0x5F, "Numpad7", 0x47, false},    {0x60, "Numpad8", 0x48, false},    {0x61, "Numpad9", 0x49, false},
    {0x62, "Numpad0", 0x52, false},    {0x63, "NumpadDecimal", 0x53, false}, {0x64, "IntlBackslash", 0x56, false},
    {0x65, "ContextMenu", 0x5D, true}, {0xE0, "ControlLeft", 0x1D, false}, {0xE1, "ShiftLeft", 0x2A, false},
    {0xE2, "AltLeft", 0x38, false},    {0xE3, "MetaLeft", 0x5B, true},    {0xE4, "ControlRight", 0x1D, true},
    {0xE5, "ShiftRight", 0x36, false}, {0xE6, "AltRight", 0x38, true},    {0xE7, "MetaRight", 0x5C, true},
};

// A linear search; nullptr for a usage outside the table, which ScanCodeOf() and KeyName() turn
// into an empty code and an empty name.
const KeyEntry* FindKey(uint16_t usage) {
  for (const KeyEntry& k : kKeys) {
    if (k.usage == usage) return &k;
  }
  return nullptr;
}

// Folds A-Z by hand, so the result does not depend on the locale. The sizes are compared first
// because std::equal is given no end for `b` and would read past a shorter one.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// The program's key table: its flight keys and Esc, by make code.
constexpr uint8_t kDelete = 0x53, kPageDown = 0x51, kHome = 0x47, kEnd = 0x4F, kInsert = 0x52, kPageUp = 0x49,
                  kMinus = 0x0C, kEquals = 0x0D;
// Make codes without their 0xE0 prefix, so a cursor-block key and its keypad twin both match: 0x47
// stands for Home and Numpad7 alike.
constexpr uint8_t kProgramKeys[] = {kDelete, kPageDown, kHome, kEnd, kInsert, kPageUp, kMinus, kEquals, kQuitKey};

// Indexed by PadButton, so the order must follow the enum. The size is fixed: a name left out
// would compile and leave a null pointer at the end.
constexpr const char* kButtonNames[kPadButtons] = {
    "a", "b", "x", "y", "back", "guide", "start", "leftstick", "rightstick", "leftshoulder", "rightshoulder",
    "dpup", "dpdown", "dpleft", "dpright"};
// Indexed by Axis, in the enum's order. The two drag names are found by AxisByName(), but
// InputByName() turns them down.
constexpr const char* kAxisNames[kAxes] = {"leftx", "lefty", "rightx", "righty", "lefttrigger", "righttrigger",
                                           "dragx", "dragy"};
// Indexed by Command, in the enum's order; CommandName() and CommandByName() both cast between
// position and value.
constexpr const char* kCommandNames[] = {"none", "pause", "volume-down", "volume-up", "mute", "fullscreen",
                                         "screenshot", "record"};

// Below this share of its travel an axis is at rest (a stick never quite centres; a
// finger never stays quite still).
double DeadZone(Axis a) {
  // deflection() takes the zone off and stretches what is left to the full range, so a larger zone
  // costs travel but not the top value: a trigger at 0.56 gives (0.56 - 0.12) / 0.88, a half.
  switch (a) {
    case Axis::LeftTrigger:
    case Axis::RightTrigger: return 0.12;
    case Axis::DragX:
    case Axis::DragY: return 0.1;
    default: return 0.24;
  }
}

// Usages of the keys the default bindings name.
constexpr uint16_t kUsageA = 0x04, kUsageD = 0x07, kUsageE = 0x08, kUsageF = 0x09, kUsageM = 0x10,
                   kUsageP = 0x13, kUsageQ = 0x14, kUsageR = 0x15, kUsageS = 0x16, kUsageW = 0x1A,
                   kUsage9 = 0x26, kUsage0 = 0x27, kUsageComma = 0x36, kUsagePeriod = 0x37, kUsageF9 = 0x42,
                   kUsageF11 = 0x44, kUsageF12 = 0x45, kUsagePause = 0x48, kUsageRight = 0x4F,
                   kUsageLeft = 0x50, kUsageDown = 0x51, kUsageUp = 0x52;

}  // namespace

// A key with make 0 adds no bytes. Otherwise the prefix goes first: the cursor block's Home is E0
// 47, Numpad7 just 47.
void AppendMake(ScanCode key, std::vector<uint8_t>& out) {
  if (key.make == 0) return;
  if (key.extended) out.push_back(kScanExtended);
  out.push_back(key.make);
}

// The prefix is repeated before the break, and bit 7 is set on the make code alone: E0 47 is let
// go by E0 C7.
void AppendBreak(ScanCode key, std::vector<uint8_t>& out) {
  if (key.make == 0) return;
  if (key.extended) out.push_back(kScanExtended);
  out.push_back(static_cast<uint8_t>(key.make | kScanBreakBit));
}

bool ProgramReads(uint8_t make) {
  return std::find(std::begin(kProgramKeys), std::end(kProgramKeys), make) != std::end(kProgramKeys);
}

// An unknown usage and a known key without a plain sequence both come back with make 0, which
// press() takes as nothing to send.
ScanCode ScanCodeOf(uint16_t usage) {
  const KeyEntry* k = FindKey(usage);
  return k ? ScanCode{k->make, k->extended} : ScanCode{};
}

std::string_view KeyName(uint16_t usage) {
  const KeyEntry* k = FindKey(usage);
  return k ? k->name : "";
}

std::optional<uint16_t> KeyUsageByName(std::string_view name) {
  for (const KeyEntry& k : kKeys) {
    if (SameName(name, k.name)) return k.usage;
  }
  return std::nullopt;
}

// The position in kButtonNames is the enum's value, hence the cast. The name comes without its
// "pad." prefix, which InputByName() has cut off.
std::optional<PadButton> PadButtonByName(std::string_view name) {
  for (int b = 0; b < kPadButtons; ++b) {
    if (SameName(name, kButtonNames[b])) return static_cast<PadButton>(b);
  }
  return std::nullopt;
}

std::optional<Axis> AxisByName(std::string_view name) {
  for (int a = 0; a < kAxes; ++a) {
    if (SameName(name, kAxisNames[a])) return static_cast<Axis>(a);
  }
  return std::nullopt;
}

namespace {

// Key names share no such start, so the prefix alone tells InputByName() which tables to search.
constexpr std::string_view kPadPrefix = "pad.";

bool IsTrigger(int axis) {
  return axis == static_cast<int>(Axis::LeftTrigger) || axis == static_cast<int>(Axis::RightTrigger);
}

}  // namespace

// The inverse of InputByName() for the inputs that have a name: the left stick pushed up (LeftY,
// -1) gives "pad.lefty-". A trigger travels one way, so it gets no sign in its name, and one with
// a sign that is not positive has no name.
std::string InputName(const Input& input) {
  switch (input.kind) {
    case Input::Kind::Key: return std::string(KeyName(input.id));
    case Input::Kind::Button:
      return input.id < kPadButtons ? std::string(kPadPrefix) + kButtonNames[input.id] : "";
    case Input::Kind::Axis:
      if (input.id >= kPadAxes) return "";
      if (IsTrigger(input.id)) return input.sign > 0 ? std::string(kPadPrefix) + kAxisNames[input.id] : "";
      return std::string(kPadPrefix) + kAxisNames[input.id] + (input.sign < 0 ? "-" : "+");
    case Input::Kind::Screen: return "";
  }
  return "";
}

std::optional<Input> InputByName(std::string_view name) {
  // A bare "pad." is also sent this way and fails as a key name. What passes has at least one
  // character after the prefix, which the rest.back() below relies on.
  if (name.size() <= kPadPrefix.size() || !SameName(name.substr(0, kPadPrefix.size()), kPadPrefix)) {
    if (std::optional<uint16_t> usage = KeyUsageByName(name)) return Input::Key(*usage);
    return std::nullopt;
  }
  std::string_view rest = name.substr(kPadPrefix.size());
  // Buttons come before the sign is looked at, since their names end in neither - nor +.
  if (std::optional<PadButton> b = PadButtonByName(rest)) return Input::Button(*b);
  int sign = +1;
  if (rest.back() == '-' || rest.back() == '+') {
    sign = rest.back() == '-' ? -1 : +1;
    rest.remove_suffix(1);
  } else {
    // Zero marks that no sign was written, to be judged once it is known whether the axis is a
    // stick's or a trigger's.
    sign = 0;
  }
  std::optional<Axis> a = AxisByName(rest);
  // The drag axes lie at kPadAxes and above; they have names in the table but cannot be bound by
  // name.
  if (!a || static_cast<int>(*a) >= kPadAxes) return std::nullopt;
  // A stick needs a sign and a trigger must not have one: "pad.lefty" and "pad.righttrigger+" are
  // both refused.
  if (IsTrigger(static_cast<int>(*a)) ? sign != 0 : sign == 0) return std::nullopt;
  return Input::Stick(*a, sign == 0 ? +1 : sign);
}

// Gives the inputs in table and enum order. The pad adds 15 buttons and 10 axis entries: two
// directions for the four stick axes, one for the two triggers.
std::vector<Input> NamedInputs() {
  std::vector<Input> inputs;
  for (const KeyEntry& k : kKeys) inputs.push_back(Input::Key(k.usage));
  for (int b = 0; b < kPadButtons; ++b) inputs.push_back(Input::Button(static_cast<PadButton>(b)));
  for (int a = 0; a < kPadAxes; ++a) {
    if (IsTrigger(a)) {
      inputs.push_back(Input::Stick(static_cast<Axis>(a), +1));
    } else {
      inputs.push_back(Input::Stick(static_cast<Axis>(a), -1));
      inputs.push_back(Input::Stick(static_cast<Axis>(a), +1));
    }
  }
  return inputs;
}

// Indexes without a check, so `command` must be one of the enumerators.
std::string_view CommandName(Command command) { return kCommandNames[static_cast<int>(command)]; }

// "none" is a valid name and gives Command::None; nullopt means that the name is unknown.
std::optional<Command> CommandByName(std::string_view name) {
  for (size_t c = 0; c < std::size(kCommandNames); ++c) {
    if (SameName(name, kCommandNames[c])) return static_cast<Command>(c);
  }
  return std::nullopt;
}

std::vector<Binding> DefaultBindings() {
  // The flight keys as the keypad sends them, and as the cursor block does.
  const ScanCode faster{kHome}, slower{kEnd}, left{kDelete}, right{kPageDown}, slideLeft{kInsert},
      slideRight{kPageUp}, rise{kMinus}, sink{kEquals}, esc{kQuitKey};
  // The same make code with the 0xE0 prefix, as the cursor block sends it. ProgramReads() and
  // codes_ go by the make code alone, so both forms count as one key.
  auto cursor = [](ScanCode c) { return ScanCode{c.make, true}; };
  // A target built here fills one half and leaves the other empty; press() looks at the command
  // first, and a key only counts when there is none.
  auto key = [](ScanCode c) { return Target{c, Command::None}; };
  auto command = [](Command c) { return Target{{}, c}; };
  // Several inputs may share a target. W, the up arrow, the left stick, the d-pad and a drag all
  // lead to make 0x47, and the map merges them into one held key.
  return {
      {Input::Key(kUsageUp), key(cursor(faster))},
      {Input::Key(kUsageDown), key(cursor(slower))},
      {Input::Key(kUsageLeft), key(cursor(left))},
      {Input::Key(kUsageRight), key(cursor(right))},
      {Input::Key(kUsageComma), key(cursor(slideLeft))},
      {Input::Key(kUsagePeriod), key(cursor(slideRight))},
      {Input::Key(kUsageW), key(faster)},
      {Input::Key(kUsageS), key(slower)},
      {Input::Key(kUsageA), key(left)},
      {Input::Key(kUsageD), key(right)},
      {Input::Key(kUsageQ), key(slideLeft)},
      {Input::Key(kUsageE), key(slideRight)},
      {Input::Key(kUsageR), key(rise)},
      {Input::Key(kUsageF), key(sink)},
      {Input::Key(kUsageP), command(Command::Pause)},
      {Input::Key(kUsagePause), command(Command::Pause)},
      {Input::Key(kUsage9), command(Command::VolumeDown)},
      {Input::Key(kUsage0), command(Command::VolumeUp)},
      {Input::Key(kUsageM), command(Command::Mute)},
      {Input::Key(kUsageF11), command(Command::Fullscreen)},
      {Input::Key(kUsageF12), command(Command::Screenshot)},
      {Input::Key(kUsageF9), command(Command::Record)},
      {Input::Stick(Axis::LeftY, -1), key(faster)},
      {Input::Stick(Axis::LeftY, +1), key(slower)},
      {Input::Stick(Axis::LeftX, -1), key(left)},
      {Input::Stick(Axis::LeftX, +1), key(right)},
      {Input::Stick(Axis::RightX, -1), key(slideLeft)},
      {Input::Stick(Axis::RightX, +1), key(slideRight)},
      {Input::Stick(Axis::RightTrigger, +1), key(rise)},
      {Input::Stick(Axis::LeftTrigger, +1), key(sink)},
      {Input::Button(PadButton::DpadUp), key(faster)},
      {Input::Button(PadButton::DpadDown), key(slower)},
      {Input::Button(PadButton::DpadLeft), key(left)},
      {Input::Button(PadButton::DpadRight), key(right)},
      {Input::Button(PadButton::LeftShoulder), key(slideLeft)},
      {Input::Button(PadButton::RightShoulder), key(slideRight)},
      {Input::Button(PadButton::Start), key(esc)},
      {Input::Button(PadButton::Back), command(Command::Pause)},
      {Input::Stick(Axis::DragY, -1), key(faster)},
      {Input::Stick(Axis::DragY, +1), key(slower)},
      {Input::Stick(Axis::DragX, -1), key(left)},
      {Input::Stick(Axis::DragX, +1), key(right)},
      {Input::Screen(ScreenButton::Rise), key(rise)},
      {Input::Screen(ScreenButton::Sink), key(sink)},
  };
}

// --- The map -------------------------------------------------------------------------------

InputMap::InputMap(std::vector<Binding> bindings) : bindings_(std::move(bindings)) {}

// Changes the table alone. A button or key already down keeps the target copied into down_, so its
// release still breaks the code it made. An axis has no such copy: the next step() reads its new
// binding, and a running pulse ends with the bytes in pulseKey.
void InputMap::bind(const Input& input, const Target& target) {
  for (Binding& b : bindings_) {
    if (b.input == input) {
      b.target = target;
      return;
    }
  }
  bindings_.push_back({input, target});
}

// Takes out every row for the input, should the table given to the constructor have repeated one.
void InputMap::unbind(const Input& input) {
  std::erase_if(bindings_, [&](const Binding& b) { return b.input == input; });
}

// The first matching row wins, even one with an empty target, which is how a key can be silenced.
// Without a row, a key falls back to its own set-1 code and other inputs do nothing.
Target InputMap::targetOf(const Input& input) const {
  for (const Binding& b : bindings_) {
    if (b.input == input) return b.target;
  }
  if (input.kind == Input::Kind::Key) return {ScanCodeOf(input.id), Command::None};
  return {};
}

// Looks for the input in down_ first, so that a repeat keeps the target of the first press even if
// bind() has changed it since.
InputMap::Pressed InputMap::press(const Input& input, Time now, Bytes& out, bool repeat) {
  auto held = std::find_if(down_.begin(), down_.end(), [&](const Down& d) { return d.input == input; });
  const Target target = held != down_.end() ? held->target : targetOf(input);
  // Commands return before anything is recorded, so they never enter down_ and their release does
  // nothing. It is the caller's `repeat` flag that keeps a held key from giving its command again.
  if (target.command != Command::None) return {repeat || held != down_.end() ? Command::None : target.command, false};
  if (target.key.make == 0) return {};
  // An input counts as a holder once, however often it repeats; counting repeats would leave the
  // key down after its single release. codes_ is indexed by the make code, which must stay below
  // 0x80.
  if (held == down_.end()) {
    down_.push_back({input, target});
    Code& code = codes_[target.key.make];
    // The hold is timed from when the program first saw the key go down. If a pulse or a held-back
    // break still has it down, madeAt stays: with a tap at 0 ms and a second press at 10 ms, a
    // release at 25 ms counts as 25 ms held.
    if (code.holders++ == 0 && !code.pulse && !code.breakHeld) code.madeAt = now;
    setBreakHeld(code, false);  // the program never saw it go up
  }
  // Sent for first presses and repeats alike, even when another input already holds the code, as a
  // keyboard's typematic makes would be.
  AppendMake(target.key, out);
  return {Command::None, ProgramReads(target.key.make)};
}

void InputMap::release(const Input& input, Time now, Bytes& out) {
  auto held = std::find_if(down_.begin(), down_.end(), [&](const Down& d) { return d.input == input; });
  // An up without a recorded press is ignored: a command's key, or one that releaseAll() has
  // already let go.
  if (held == down_.end()) return;
  // Copied because the erase invalidates `held`, and letGo() still needs the target.
  const Down d = *held;
  down_.erase(held);
  letGo(d, now, out);
}

// Takes one holder off the code and sends or delays the break if it was the last. The caller has
// already removed the input from down_, so this must run exactly once for it.
void InputMap::letGo(const Down& d, Time now, Bytes& out) {
  Code& code = codes_[d.target.key.make];
  // While a pulse still holds the code no break is due; the end of the pulse sends it, having
  // found no holders left.
  if (--code.holders > 0 || code.pulse) return;
  if (now - code.madeAt >= kTapHold) {
    AppendBreak(d.target.key, out);
  } else {
    setBreakHeld(code, true);
    // Counted from the make, not from the release: made at 0 ms and let go at 5 ms, the break is
    // due at kTapHold, so a tap is stretched to that length and no further.
    code.breakAt = code.madeAt + kTapHold;
    code.sent = d.target.key;
  }
}

// Stores the value and starts the ticks, but appends no bytes: key codes come from the next
// update(). Commands are given here and need no tick.
Command InputMap::axis(Axis a, double value, Time now) {
  const int index = static_cast<int>(a);
  const double before = axes_[index];
  // A NaN or infinity counts as rest, since clamp would let a NaN through into the later sums.
  axes_[index] = std::isfinite(value) ? std::clamp(value, -1.0, 1.0) : 0.0;
  // A running schedule is left alone, so a stream of small movements does not shift the ticks or
  // bring extra ones.
  if (analogueActive() && !nextTick_) nextTick_ = now;  // the first tick is at once
  Command given = Command::None;
  for (const Binding& b : bindings_) {
    if (b.input.kind != Input::Kind::Axis || b.input.id != index || b.target.command == Command::None) continue;
    // Given on the way across half travel and not while staying beyond it: with sign -1, a move
    // from -0.4 to -0.6 gives the command, -0.6 to -0.9 does not. Falling back below half arms it
    // again.
    if (before * b.input.sign < 0.5 && axes_[index] * b.input.sign >= 0.5) given = b.target.command;
  }
  return given;
}

// Turns picture heights into axis values, where axis() caps them at full. A drag of 0.1 heights is
// 0.5, which after the dead zone of 0.1 is 0.4 / 0.9 of full, or 455 of 1024.
void InputMap::drag(double dx, double dy, Time now) {
  axis(Axis::DragX, dx / kDragFull, now);
  axis(Axis::DragY, dy / kDragFull, now);
}

int InputMap::deflection(const Input& input) const {
  if (input.id >= kAxes) return 0;
  const Axis a = static_cast<Axis>(input.id);
  const double along = axes_[input.id] * input.sign;
  const double zone = DeadZone(a);
  // Also covers travel the other way, where `along` is negative, so two opposite directions of an
  // axis cannot both ask for their keys.
  if (along <= zone) return 0;
  return static_cast<int>(std::lround(std::min(1.0, (along - zone) / (1 - zone)) * kFull));
}

// Bindings to commands do not count, as they need no ticks. A pulse still on does, even with the
// axes at rest, because one more step() has to end it.
bool InputMap::analogueActive() const {
  for (const Binding& b : bindings_) {
    if (b.input.kind == Input::Kind::Axis && b.target.key.make != 0 && deflection(b.input) > 0) return true;
  }
  return std::any_of(codes_.begin(), codes_.end(), [](const Code& c) { return c.pulse; });
}

// Entries of `by` are written just where the demand is above zero, so callers must check the
// demand first. Two axes on one key do not add up: the larger wins, and on a tie the earlier
// binding supplies the bytes.
void InputMap::demands(std::array<int, 0x80>& demand, std::array<ScanCode, 0x80>& by) const {
  demand.fill(0);
  for (const Binding& b : bindings_) {
    if (b.input.kind != Input::Kind::Axis || b.target.key.make == 0) continue;
    const int d = deflection(b.input);
    if (d > demand[b.target.key.make]) {
      demand[b.target.key.make] = d;
      by[b.target.key.make] = b.target.key;
    }
  }
}

// Runs one tick for all codes. A key changes state here at most once, so a pulse lasts whole
// ticks, and a run of ticks that are on is one long hold without a break between.
void InputMap::step(Time now, Bytes& out) {
  std::array<int, 0x80> demand;
  std::array<ScanCode, 0x80> by;
  demands(demand, by);
  for (int make = 0; make < 0x80; ++make) {
    Code& code = codes_[make];
    bool on = false;
    if (demand[make] == 0) {
      // At rest the remainder is dropped, so a later deflection starts afresh and the same
      // movements give the same codes.
      code.credit = 0;
    } else {
      code.credit += demand[make];
      // Switching on at half and then taking off a full unit keeps the credit within -512..511. At
      // a demand of 512 it goes 512 (on, leaving -512), 0 (off), 512 (on): every second tick. At
      // 1024 each tick is on.
      on = code.credit >= kFull / 2;
      if (on) code.credit -= kFull;
    }
    if (on && !code.pulse) {
      code.pulse = true;
      code.pulseKey = by[make];
      // With a holder, or a break still waiting, the program already sees the key down, so no
      // second make is sent.
      if (code.holders == 0 && !code.breakHeld) {
        code.madeAt = now;
        AppendMake(code.pulseKey, out);
      }
      // The pulse takes over the key; a break left waiting would fall due in the middle of it.
      setBreakHeld(code, false);
    } else if (!on && code.pulse) {
      code.pulse = false;
      // With a button or key still down the code stays held, and letGo() sends the break later.
      if (code.holders == 0) AppendBreak(code.pulseKey, out);  // a pulse is a whole tick: no tap to hold
    }
  }
}

// Ends pulses at once instead of at the next tick, for releaseAll() and releasePad(). Both must
// zero their axes first, since a code with any demand left is passed over.
void InputMap::endIdlePulses(Bytes& out) {
  std::array<int, 0x80> demand;
  std::array<ScanCode, 0x80> by;
  demands(demand, by);
  for (int make = 0; make < 0x80; ++make) {
    Code& code = codes_[make];
    if (demand[make] > 0) continue;
    code.credit = 0;
    if (!code.pulse) continue;
    code.pulse = false;
    if (code.holders == 0) AppendBreak(code.pulseKey, out);
  }
}

// Does two separate jobs: held-back breaks that are due go out first, then at most one analogue
// tick is stepped, however late the call comes.
void InputMap::update(Time now, Bytes& out) {
  for (Code& code : codes_) {
    // Ends the scan as soon as no break is waiting, which also spares the usual call from walking
    // the 128 codes.
    if (heldBreaks_ == 0) break;
    if (code.breakHeld && code.breakAt <= now) {
      AppendBreak(code.sent, out);
      setBreakHeld(code, false);
    }
  }
  if (!nextTick_ || now < *nextTick_) return;
  if (!analogueActive()) {
    // With no schedule, nextDue() stops asking for ticks, and the next deflection in axis() starts
    // one at once.
    nextTick_.reset();
    return;
  }
  step(now, out);
  // The next tick a tick on; one that is late already does not make up for the lost.
  *nextTick_ += kTick;
  // Ticks keep their spacing when a call is a little late: due at 100 ms and run at 105 ms, the
  // next is still a tick after 100. If that moment has passed too, counting starts again from now,
  // so there is no burst of catch-up ticks.
  if (*nextTick_ <= now) *nextTick_ = now + kTick;
}

// The earlier of the next analogue tick and the first held-back break; empty when neither is
// pending, so the host may sleep until its next event.
std::optional<InputMap::Time> InputMap::nextDue() const {
  std::optional<Time> next = nextTick_;
  if (heldBreaks_ == 0) return next;
  for (const Code& code : codes_) {
    if (code.breakHeld && (!next || code.breakAt < *next)) next = code.breakAt;
  }
  return next;
}

// Short taps among the inputs still get their held-back breaks, so update() must go on being
// called after this. The ticks stop, but nextDue() reports those breaks.
void InputMap::releaseAll(Time now, Bytes& out) {
  std::vector<Down> all = std::move(down_);
  // A moved-from vector has no promised contents; this makes it surely empty.
  down_.clear();
  // Sorted so that the order of the breaks does not depend on the order of the presses. Input
  // compares by kind, then id, then sign, so keys come before buttons.
  std::stable_sort(all.begin(), all.end(), [](const Down& a, const Down& b) { return a.input < b.input; });
  for (const Down& d : all) letGo(d, now, out);
  axes_.fill(0.0);
  endIdlePulses(out);
  nextTick_.reset();
}

void InputMap::releasePad(Time now, Bytes& out) {
  std::vector<Down> buttons;
  // Moves the buttons out of down_ while erasing them, in the order they were pressed; keys and
  // picture buttons stay held.
  std::erase_if(down_, [&](const Down& d) {
    if (d.input.kind != Input::Kind::Button) return false;
    buttons.push_back(d);
    return true;
  });
  for (const Down& d : buttons) letGo(d, now, out);
  // Leaves the drag axes as they are. nextTick_ is kept too, as a drag may need it; update()
  // clears it if nothing is active.
  for (int a = 0; a < kPadAxes; ++a) axes_[a] = 0.0;
  endIdlePulses(out);  // the pad's pulses end now; a drag's go on at their ticks
}

// All changes of breakHeld go through here, so heldBreaks_ matches the number of codes with the
// flag set. Setting the same value twice does not count twice.
void InputMap::setBreakHeld(Code& code, bool held) {
  if (code.breakHeld != held) heldBreaks_ += held ? 1 : -1;
  code.breakHeld = held;
}

bool InputMap::held(uint8_t make) const {
  if (make >= 0x80) return false;
  const Code& code = codes_[make];
  // A waiting break counts as held, because the machine has not been sent it yet.
  return code.holders > 0 || code.pulse || code.breakHeld;
}

}  // namespace host
