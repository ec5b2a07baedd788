// pc.cpp -- assembling the PC, its BIOS handlers, interrupt dispatch and waiting.
#include "machine/pc.h"

#include <algorithm>
#include <cstring>

#include "machine/video_bios.h"

namespace pc {

Machine::Machine(const Config& config)
    : config_(config),
      pit_(clock_, pic_),
      vga_(clock_),
      keyboard_(pic_),
      dma_(memory_) {
  bus_.map(0x00, 0x0F, &dma_);
  for (uint16_t page : Dma::kPagePorts) bus_.map(page, page, &dma_);
  bus_.map(Pic::kCommandPort, Pic::kDataPort, &pic_);
  bus_.map(Pit::kChannel0Port, Pit::kControlPort, &pit_);
  bus_.map(KeyboardController::kDataPort, KeyboardController::kDataPort, &keyboard_);
  bus_.map(KeyboardController::kStatusPort, KeyboardController::kStatusPort, &keyboard_);
  bus_.map(0x3C0, 0x3CF, &vga_);
  bus_.map(0x3D4, 0x3D5, &vga_);
  bus_.map(0x3DA, 0x3DA, &vga_);
  if (config.soundCard) {
    dsp_ = std::make_unique<Dsp>(clock_, pic_, dma_);
    bus_.map(Dsp::kResetPort, Dsp::kAck16Port, dsp_.get());
  }
  installBios();
}

void Machine::installBios() {
  // Every vector starts at a BIOS routine that just returns; the IRQ vectors end
  // their interrupt at the 8259, and the timer and keyboard ones do their work.
  for (int n = 0; n < 256; ++n) {
    FarAddress a{kBiosSelector, static_cast<uint32_t>(0x1000 + 16 * n)};
    cpu_.setVector(static_cast<uint8_t>(n), a);
    bool irq = n >= Pic::kVectorBase && n < Pic::kVectorBase + 8;
    if (n == Pic::kVectorBase) {
      cpu_.defineCode(a, [this] {
        uint32_t ticks;
        std::memcpy(&ticks, memory_.raw() + kBiosTickCount, 4);
        ++ticks;
        std::memcpy(memory_.raw() + kBiosTickCount, &ticks, 4);
        out(Pic::kCommandPort, Pic::kEoi);
      });
    } else if (n == Pic::kVectorBase + 1) {
      cpu_.defineCode(a, [this] {
        in(KeyboardController::kDataPort);
        out(Pic::kCommandPort, Pic::kEoi);
      });
    } else if (irq) {
      cpu_.defineCode(a, [this] { out(Pic::kCommandPort, Pic::kEoi); });
    } else {
      cpu_.defineCode(a, [] {});
    }
  }
  pit_.reset();
  VideoBiosSetMode(vga_, 3);
}

void Machine::dispatch() {
  int vector;
  while (cpu_.interruptFlag() && (vector = pic_.acknowledge()) >= 0) {
    cpu_.interrupt(static_cast<uint8_t>(vector));
  }
}

void Machine::attend() {
  // The flag is cleared first, by a read-modify-write: it reads the last set, so all
  // that was posted before that set (keys, a stop) is visible below, and whatever is
  // posted after it sets the flag again for the next interrupt point. (Clearing it
  // after the look would lose a stop or key posted in between.)
  attention_.exchange(false, std::memory_order_acq_rel);
  if (stopRequested_.load(std::memory_order_acquire)) {
    attention_.store(true, std::memory_order_relaxed);  // every later interrupt point stops too
    std::lock_guard<std::mutex> lock(stopMutex_);
    throw Stopped{stopReason_};
  }
  uint8_t byte;
  while (keys_.pop(byte)) enterKey(byte);
}

void Machine::enterKey(uint8_t byte) {
  keyboard_.enqueue(byte);
  if (keyObserver_) keyObserver_(byte, clock_.now(), points_);
}

void Machine::scheduleKey(uint8_t byte, Nanos time, uint64_t point) {
  scheduled_.push_back({byte, time, point});
  nextScheduledPoint_ = scheduled_.front().point;
}

void Machine::enterScheduledKeys() {
  while (!scheduled_.empty() && scheduled_.front().point <= points_) {
    enterKey(scheduled_.front().byte);
    scheduled_.pop_front();
    ++scheduledEntered_;
  }
  nextScheduledPoint_ = scheduled_.empty() ? UINT64_MAX : scheduled_.front().point;
}

void Machine::enterLateKeys() {
  const uint64_t late = scheduled_.front().point, next = points_ + 1;
  for (ScheduledKey& k : scheduled_) {
    if (k.point != late) break;
    k.point = next;
  }
  nextScheduledPoint_ = next;
  if (lateKeyObserver_) lateKeyObserver_(scheduledEntered_, next);
}

uint8_t Machine::in(uint16_t port) {
  interruptPoint();
  if (streakPort_ == port) {
    // A value read twice in a row, with a read after that, is one the poll goes on for.
    if (streakReads_ >= 2 && streakPrevious_ == streakLast_) streakSeen_.set(streakLast_);
    if (streakSeen_.any()) {
      Nanos next = bus_.nextNewValue(port, streakSeen_);
      if (next == kNever && streakSeen_.count() > 1) {
        // Every value the port shows is one to go on for, yet the reads go on: a second
        // poll follows a first, with a condition of its own. Only the value it has read
        // twice is known to be one it goes on for.
        streakSeen_.reset();
        streakSeen_.set(streakLast_);
        next = bus_.nextNewValue(port, streakSeen_);
      }
      const Nanos until = std::min(next, clock_.next());
      if (until > clock_.now() && until != kNever) {
        idleUntil(until);
        interruptPoint();  // what is due there; a handler that runs ends the poll
      }
    }
  }
  const uint8_t v = bus_.in(port);
  if (streakPort_ != port) {
    streakPort_ = port;
    streakSeen_.reset();
    streakReads_ = 0;
  }
  streakPrevious_ = streakLast_;
  streakLast_ = v;
  ++streakReads_;
  clock_.advanceBy(config_.portReadCost);
  return v;
}

void Machine::idleUntil(Nanos t) {
  if (!scheduled_.empty() && scheduled_.front().time < t) {
    t = scheduled_.front().time;
    if (clock_.now() >= t && scheduled_.front().point > points_ + 1) enterLateKeys();
  }
  while (clock_.now() < t) {
    const Nanos reached = pacer_ ? pacer_->idle(clock_.now(), t) : t;
    clock_.advanceTo(std::min(reached, t));
    if (attention_.load(std::memory_order_acquire)) return;
  }
}

void Machine::waitForInterrupt() {
  streakPort_ = -1;
  const uint64_t before = cpu_.interruptsTaken();
  interruptPoint();
  while (cpu_.interruptsTaken() == before) {
    if (!cpu_.interruptFlag()) {
      throw Fault("the program waits for an interrupt with interrupts disabled: it would halt forever");
    }
    const Nanos next = clock_.next();
    if (next == kNever) throw Fault("the program waits for an interrupt that nothing will raise");
    idleUntil(next);
    interruptPoint();
  }
}

void Machine::delay(Nanos ns) {
  streakPort_ = -1;
  const Nanos end = clock_.now() + ns;
  interruptPoint();
  while (clock_.now() < end) {
    idleUntil(std::min(end, clock_.next()));
    interruptPoint();
  }
}

// The posters set attention_ by read-modify-writes: each then continues the release
// sequence of the sets before it, so the CPU thread's exchange in attend(), whichever
// set it reads, sees what every poster did before its set (posters on two threads).
bool Machine::postKey(uint8_t byte) {
  bool ok = keys_.push(byte);
  attention_.exchange(true, std::memory_order_release);
  if (pacer_) pacer_->wake();
  return ok;
}

void Machine::requestStop(std::string reason) {
  {
    std::lock_guard<std::mutex> lock(stopMutex_);
    if (stopRequested_.load(std::memory_order_relaxed)) return;
    stopReason_ = std::move(reason);
    stopRequested_.store(true, std::memory_order_release);
  }
  attention_.exchange(true, std::memory_order_release);
  if (pacer_) pacer_->wake();
}

}  // namespace pc
