// session.h -- one run of the program, the same for every host: the machine, its sinks
// and pacer, the one way keys come in, Esc held for the end, the shutdown limit, and
// the exit status.
//
// A host builds a Session with what is its own (a pacer for its clock, where frames
// and sound go, where grotto's own messages go), hands it keys, and calls run() on the
// thread that is to be the CPU thread:
//
//   host::Session::Setup setup;
//   setup.pacer = &pacer;
//   setup.frames = &feed;
//   host::Session session(setup);
//   session.onKey(record);              // before run(): hears every key byte entering
//   session.keysAt(TickTime(60), {0x47});  // before run(): a scripted key
//   session.endAt(TickTime(600));       // before run(): Esc from then on
//   int status = session.run(files.system(&session.machine()));
//   ... and from the input thread: session.key(byte), session.end()
//
// Keys: every byte enters through the machine's key path, whoever sends it (key() from
// the host's input thread, replay() for a recording, keysAt() and the Esc hold on the
// machine's clock), so every one is stamped with the machine time and the interrupt
// point at which it entered, and observed (onKey).
//
// The end: end() or endAt() presses Esc and holds it: the make code repeats every
// kEscRepeat of machine time, as a held key does, so that an Esc that came before the
// program's keyboard handler was in, or that it missed, is not the last. The program's
// own shutdown then runs; one that has not ended kShutdownLimit of machine time after
// the first Esc is stopped (status 3).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/session/script.h"
#include "machine/pc.h"
#include "platform/system.h"

namespace host {

class Session {
 public:
  // Machine time between two Esc make codes while Esc is held for the end.
  static constexpr pc::Nanos kEscRepeat = 500'000'000;
  // Machine time the program has after the first Esc of the end to shut down.
  static constexpr pc::Nanos kShutdownLimit = 60'000'000'000;
  // run()'s status after stop().
  static constexpr int kStopped = -1;

  struct Setup {
    bool soundCard = true;             // without one, the DSP's ports are unanswered
    pc::Pacer* pacer = nullptr;        // the host's clock; none: as fast as the CPU allows
    pc::FrameSink* frames = nullptr;   // every frame scanned out; none: not scanned out
    pc::AudioSink* sound = nullptr;    // every byte the card plays (with a card)
    // Where grotto's own messages go (a line, without "grotto: "); none: stderr.
    std::function<void(const std::string& line)> say;
  };

  explicit Session(Setup setup);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  pc::Machine& machine() { return machine_; }

  // --- Before run() ---------------------------------------------------------------

  // Hears every key byte as it enters, with its machine time and interrupt point (CPU
  // thread).
  void onKey(pc::Machine::KeyObserver observer) { observer_ = std::move(observer); }
  // A recorded byte, entering at interrupt point `point`, which the recording reached
  // at machine time `time`. In the order of their points.
  void replay(uint8_t byte, pc::Nanos time, uint64_t point) { machine_.scheduleKey(byte, time, point); }
  // `bytes` entering at machine time `time`, in the order given.
  void keysAt(pc::Nanos time, std::vector<uint8_t> bytes);
  // Esc pressed and held from machine time `time`.
  void endAt(pc::Nanos time);
  // The host's other timed actions on the machine's clock (and on the CPU thread).
  Script& script() { return script_; }

  // --- The host's input thread (one thread) ----------------------------------------

  // A key byte, entering at the next interrupt point. False when the machine's key
  // queue is full (the byte is lost, as when a keyboard's buffer overflows).
  bool key(uint8_t byte) { return machine_.postKey(byte); }
  // Esc pressed now and held from when it enters. Once is enough; again, it presses
  // Esc again until the hold has begun.
  void end();

  // --- Any thread --------------------------------------------------------------------

  // The program is left at its next interrupt point, without its shutdown: run()
  // returns kStopped.
  void stop() { machine_.requestStop(kStopReason); }

  // --- The CPU thread ----------------------------------------------------------------

  // Attaches `system` (the data path, the console), runs the program to its end and
  // detaches. The program's exit status (also when it ended through platform::Exit);
  // 3, said, when the machine faulted, the program failed or it did not end within
  // kShutdownLimit after Esc; kStopped after stop().
  int run(const platform::System& system);

 private:
  static constexpr const char* kStopReason = "the host stopped the run";

  void beginHold(pc::Nanos limitFrom);
  void holdEsc();
  void say(const std::string& line) const;

  std::function<void(const std::string&)> say_;
  pc::Machine machine_;
  Script script_;
  pc::Machine::KeyObserver observer_;
  std::atomic<bool> endAsked_{false};  // end() was called
  std::atomic<bool> holding_{false};   // the hold has begun (CPU thread)
};

}  // namespace host
