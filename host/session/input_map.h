// input_map.h -- the one map from what a person does to what the machine and the host get:
// keys, a gamepad's buttons and sticks, a drag on the picture and the picture's own
// buttons become the program's make and break codes (scan-code set 1), or one of the
// host's commands (pause, volume, fullscreen ...). Pure logic: the hosts feed it their
// events and post the bytes it appends to the machine, in order.
//
// Inputs and what they do are a table of bindings: DefaultBindings(), which bind()
// and unbind() change (a config file's bindings, say). A key no binding names sends its
// own set-1 code, as a PC keyboard does.
//
// The program reads only make and break codes, once a tick of its 60 Hz timer:
//  - A key is held while any input bound to it is: its make goes out with each press
//    (a key's typematic repeat sends the make again), its break once the last of its
//    inputs is let go.
//  - A tap shorter than a tick would come and go between two ticks, unseen: its break
//    is held back until kTapHold after the make, and update() sends it then. A press of
//    the key meanwhile cancels the held break.
//  - An analogue input (a stick's direction, a trigger, a drag) holds its key for the
//    share of ticks its deflection asks for: at each tick of update(), an accumulator of
//    the deflection decides whether the key is held through that tick (error
//    diffusion: a half-deflected stick holds it every second tick), so that a
//    half-deflected stick accelerates half as fast. The same deflections at the same
//    ticks give the same codes.
// Times are the host's monotonic clock. Whatever the input, the machine gets key bytes
// only, so a key file of them replays the flight exactly.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/session/program_facts.h"

namespace host {

// The bytes one key sends (set 1): its make code (1..0x7F; 0: the key sends nothing),
// the break code being the make with bit 7 set, both after 0xE0 for the extended keys.
struct ScanCode {
  uint8_t make = 0;
  bool extended = false;
  bool operator==(const ScanCode&) const = default;
};

inline constexpr uint8_t kScanExtended = 0xE0;
inline constexpr uint8_t kScanBreakBit = 0x80;

void AppendMake(ScanCode key, std::vector<uint8_t>& out);
void AppendBreak(ScanCode key, std::vector<uint8_t>& out);

// Whether the program watches make code `make` (its key table: the eight flight keys
// and Esc).
bool ProgramReads(uint8_t make);

// --- The keyboard ------------------------------------------------------------------------
// A key is named by its position: its USB usage (HID page 7), which is also SDL's
// scancode, and its name, which is the browser's KeyboardEvent.code ("KeyW", "ArrowUp",
// "Numpad7").

// The bytes of the PC key at usage `usage` (ScanCode{} for a key without a plain set-1
// sequence: Print Screen, Pause, the media keys).
ScanCode ScanCodeOf(uint16_t usage);
// A key's name; "" for a usage the table does not know.
std::string_view KeyName(uint16_t usage);
// The usage of the key named `name` (case does not matter).
std::optional<uint16_t> KeyUsageByName(std::string_view name);

// --- Gamepads, in the standard layout ----------------------------------------------------
// In the order of SDL's game controller, whose names they have too.
enum class PadButton : uint8_t {
  A, B, X, Y, Back, Guide, Start, LeftStick, RightStick, LeftShoulder, RightShoulder,
  DpadUp, DpadDown, DpadLeft, DpadRight,
};
inline constexpr int kPadButtons = 15;

// Sticks run -1..1 (up and left negative), triggers 0..1; a drag on the picture is two
// more axes (drag()).
enum class Axis : uint8_t { LeftX, LeftY, RightX, RightY, LeftTrigger, RightTrigger, DragX, DragY };
inline constexpr int kAxes = 8;
inline constexpr int kPadAxes = 6;  // the first six: a gamepad's

// The buttons drawn on the picture of a touch screen.
enum class ScreenButton : uint8_t { Rise, Sink };
inline constexpr int kScreenButtons = 2;

std::optional<PadButton> PadButtonByName(std::string_view name);
std::optional<Axis> AxisByName(std::string_view name);

// --- What an input does ------------------------------------------------------------------

enum class Command : uint8_t { None, Pause, VolumeDown, VolumeUp, Mute, Fullscreen, Screenshot, Record };
std::string_view CommandName(Command command);
std::optional<Command> CommandByName(std::string_view name);

struct Input {
  enum class Kind : uint8_t { Key, Button, Axis, Screen };
  Kind kind = Kind::Key;
  uint16_t id = 0;  // a key's usage, or a PadButton, Axis or ScreenButton
  int8_t sign = 0;  // Axis: the direction that holds, -1 or +1 (a trigger's is +1)

  static Input Key(uint16_t usage) { return {Kind::Key, usage, 0}; }
  static Input Button(PadButton b) { return {Kind::Button, static_cast<uint16_t>(b), 0}; }
  static Input Stick(Axis a, int sign) { return {Kind::Axis, static_cast<uint16_t>(a), static_cast<int8_t>(sign)}; }
  static Input Screen(ScreenButton b) { return {Kind::Screen, static_cast<uint16_t>(b), 0}; }
  auto operator<=>(const Input&) const = default;
};

// A key of the machine's keyboard, or a command of the host's; neither: the input does
// nothing.
struct Target {
  ScanCode key;
  Command command = Command::None;
  bool operator==(const Target&) const = default;
};

struct Binding {
  Input input;
  Target target;
};

// An input by the name a config file gives it: a key's ("KeyW", "Numpad7"), a gamepad's
// button as "pad." and its SDL name ("pad.a", "pad.start", "pad.dpup"), a stick's
// direction as "pad." and its axis with - or + ("pad.lefty-": the left stick up), a
// trigger as "pad." and its name ("pad.righttrigger"). Names are the same in any case.
// A drag and the picture's buttons have none ("").
std::string InputName(const Input& input);
std::optional<Input> InputByName(std::string_view name);
// Every input InputName() names: the keys by usage, the gamepad's buttons, its axes.
std::vector<Input> NamedInputs();

// The bindings a session starts with:
//  keys      the arrows for Home/End and Del/PgDn, comma and period for Ins and PgUp
//            (keyboards without a keypad), W/S faster forward/backward, A/D turn, Q/E
//            slide, R/F rise/sink; P and Pause pause, 9 and 0 volume down and up, M
//            mute, F11 fullscreen, F12 screenshot, F9 recording;
//  gamepad   left stick forward/backward and turn (and the d-pad), right stick and the
//            shoulder buttons slide, the right trigger rises and the left sinks, Start
//            is Esc, Back pauses;
//  picture   a drag up/down is faster forward/backward, left/right turns; the buttons
//            rise and sink.
std::vector<Binding> DefaultBindings();

// --- The map -----------------------------------------------------------------------------

class InputMap {
 public:
  using Time = std::chrono::steady_clock::time_point;
  using Bytes = std::vector<uint8_t>;

  // One tick of the program's timer, and a little more for a tap: the machine may run a
  // few milliseconds behind the wall clock while it draws, and a tap's make and break
  // must be a tick apart in its time too.
  static constexpr std::chrono::nanoseconds kTick = kTickLength;
  static constexpr std::chrono::nanoseconds kTapHold = kTick + std::chrono::milliseconds(3);
  // A drag of this share of the picture's height away from where it began is a full
  // deflection.
  static constexpr double kDragFull = 0.2;

  // What a press did: the command it gives (None for a key or nothing), and whether it
  // holds a key the program reads.
  struct Pressed {
    Command command = Command::None;
    bool programKey = false;
  };

  explicit InputMap(std::vector<Binding> bindings = DefaultBindings());

  // The table: bind() replaces what `input` did (a key so bound no longer sends its own
  // code); unbind() removes its binding (a key then sends its own code again). An input
  // held meanwhile lets go of what it held when it was pressed.
  void bind(const Input& input, const Target& target);
  void unbind(const Input& input);
  const std::vector<Binding>& bindings() const { return bindings_; }
  // What `input` does now.
  Target targetOf(const Input& input) const;

  // A key, button or picture button went down (`repeat`: a key's typematic repeat) or up.
  // A command is given at the press, not at its repeats.
  Pressed press(const Input& input, Time now, Bytes& out, bool repeat = false);
  void release(const Input& input, Time now, Bytes& out);

  // An axis moved to `value`. Past its dead zone it holds the key of the direction it
  // points to (bound to a command, it gives the command when it crosses half-way; that
  // is returned).
  Command axis(Axis axis, double value, Time now);
  // A drag on the picture, `dx` and `dy` away from where it began, in heights of the
  // picture (right and down positive); drag(0, 0) when it ends.
  void drag(double dx, double dy, Time now);

  // Sends the breaks held back whose time has come, and steps the analogue inputs at
  // each tick while any is deflected. Call at nextDue() (or later) and after every axis
  // or drag change.
  void update(Time now, Bytes& out);
  // When update() has something to do next, if anything.
  std::optional<Time> nextDue() const;

  // Lets go of every input (the focus went), keys in the order of their usage; axes
  // return to rest.
  void releaseAll(Time now, Bytes& out);
  // Lets go of the gamepad's buttons and axes (it was unplugged).
  void releasePad(Time now, Bytes& out);

  // Whether the machine's key `make` is held now, by any input.
  bool held(uint8_t make) const;

 private:
  // The state of one make code (0..0x7F): every input that holds it counts.
  struct Code {
    int holders = 0;         // keys and buttons down
    bool pulse = false;      // the analogue inputs hold it through this tick
    int credit = 0;          // their accumulated deflection, in 1/kFull
    ScanCode pulseKey;       // the bytes of the analogue input that holds it
    Time madeAt{};           // its make, when it went out after the code was up
    bool breakHeld = false;  // all its inputs are up; the break waits for breakAt
    Time breakAt{};
    ScanCode sent;           // the bytes of the held-back break
  };
  struct Down {
    Input input;
    Target target;  // as it was bound at the press
  };

  static constexpr int kFull = 1024;  // a full deflection
  int deflection(const Input& input) const;
  bool analogueActive() const;
  // Each key's demand: the largest deflection of the axes bound to it, and whose bytes.
  void demands(std::array<int, 0x80>& demand, std::array<ScanCode, 0x80>& by) const;
  void step(Time now, Bytes& out);
  void letGo(const Down& d, Time now, Bytes& out);
  // Ends the pulses of the keys no axis deflects any more.
  void endIdlePulses(Bytes& out);
  void setBreakHeld(Code& code, bool held);

  std::vector<Binding> bindings_;
  std::vector<Down> down_;  // the keys, buttons and picture buttons held
  std::array<double, kAxes> axes_{};
  std::array<Code, 0x80> codes_{};
  std::optional<Time> nextTick_;  // while an analogue input is active
  int heldBreaks_ = 0;            // codes whose break is held back
};

}  // namespace host
