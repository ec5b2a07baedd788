// session.cpp -- the session runner: the machine a host gets, its keys, its end and
// the status it ends with.
#include "host/session/session.h"

#include <cstdio>
#include <exception>
#include <string>

#include "host/session/program_facts.h"
#include "platform/program.h"

namespace host {

namespace {

pc::Machine::Config MachineConfig(bool soundCard) {
  pc::Machine::Config config;
  config.soundCard = soundCard;
  return config;
}

// The end of a program that did not shut down in time after Esc.
[[noreturn]] void Overrun() {
  throw pc::Stopped{"the program did not shut down within " + std::to_string(Session::kShutdownLimit / 1'000'000'000) +
                    " s of machine time after Esc"};
}

}  // namespace

Session::Session(Setup setup)
    : say_(std::move(setup.say)), machine_(MachineConfig(setup.soundCard)), script_(machine_.clock()) {
  machine_.setPacer(setup.pacer);
  if (setup.frames) machine_.vga().setSink(setup.frames);
  if (setup.sound && machine_.dsp()) machine_.dsp()->setSink(setup.sound);
  machine_.setKeyObserver([this](uint8_t byte, pc::Nanos time, uint64_t point) {
    // The Esc that end() posted begins the hold where it enters.
    if (byte == kQuitKey && endAsked_.load(std::memory_order_acquire) && !holding_.load(std::memory_order_relaxed)) {
      beginHold(time);
    }
    if (observer_) observer_(byte, time, point);
  });
}

void Session::keysAt(pc::Nanos time, std::vector<uint8_t> bytes) {
  script_.at(time, [this, bytes = std::move(bytes)] {
    for (uint8_t b : bytes) machine_.keyNow(b);
  });
}

void Session::endAt(pc::Nanos time) {
  script_.at(time, [this] {
    if (holding_.load(std::memory_order_relaxed)) return;
    holding_.store(true, std::memory_order_release);
    holdEsc();
  });
  script_.at(time + kShutdownLimit, Overrun);
}

void Session::end() {
  endAsked_.store(true, std::memory_order_release);
  if (!holding_.load(std::memory_order_acquire)) machine_.postKey(kQuitKey);
}

// CPU thread, as the Esc posted by end() enters at machine time `now`: it repeats from
// there, and the shutdown limit counts from there.
void Session::beginHold(pc::Nanos now) {
  holding_.store(true, std::memory_order_release);
  script_.at(now + kEscRepeat, [this] { holdEsc(); });
  script_.at(now + kShutdownLimit, Overrun);
}

// Esc's make code now and again every kEscRepeat, until the program ends.
void Session::holdEsc() {
  machine_.keyNow(kQuitKey);
  script_.at(machine_.clock().now() + kEscRepeat, [this] { holdEsc(); });
}

void Session::say(const std::string& line) const {
  if (say_) {
    say_(line);
  } else {
    std::fprintf(stderr, "grotto: %s\n", line.c_str());
  }
}

int Session::run(const platform::System& system) {
  platform::Attach(system);
  int status = 3;
  try {
    status = ProgramEntry();
  } catch (const platform::ProgramExit& e) {
    status = e.status;
  } catch (const pc::Stopped& s) {
    if (s.reason == kStopReason) {
      status = kStopped;
    } else {
      say("stopped: " + s.reason);
    }
  } catch (const pc::Fault& f) {
    say(std::string("machine fault: ") + f.what());
  } catch (const std::exception& e) {
    say(e.what());
  }
  platform::Detach();
  return status;
}

}  // namespace host
