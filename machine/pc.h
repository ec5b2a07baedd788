// pc.h -- the emulated PC: memory, port bus, processor interrupt logic and devices,
// with the interrupt points at which time moves on and interrupts are taken.
//
// All of it runs on the CPU thread. The only ways in from another thread are
// postKey() (bytes from the keyboard, from one thread at a time, through a lock-free
// queue) and requestStop() (which takes a mutex for its reason); both then call the
// pacer's wake(), which may take a lock of the pacer's own. What they post is picked
// up at the CPU thread's next interrupt point. The published
// progress (publishedTime, publishedPoints) can be read from any thread.
//
// Time: the machine's clock moves only at its port reads (one bus cycle each) and in
// its one idle path, idleUntil(), which WaitForInterrupt, Delay and polls use. With a
// pacer set (machine/pacer.h) the idle path waits for the host's time; without one the
// clock jumps at once.
//
// Keys: a byte posted with postKey() enters the keyboard controller at the next
// interrupt point; the key observer hears of it with the machine time and the number
// of that interrupt point (points are counted from 1). scheduleKey() puts a byte in at
// a given point instead, so that a run of stamped keys can be replayed exactly, and
// keyNow(), called by a clock event on the CPU thread, at the interrupt point running
// that event. Every byte that enters, by whichever of the three, is observed.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "machine/bus.h"
#include "machine/clock.h"
#include "machine/cpu.h"
#include "machine/dma.h"
#include "machine/dsp.h"
#include "machine/frame.h"
#include "machine/keyboard.h"
#include "machine/memory.h"
#include "machine/pacer.h"
#include "machine/pic.h"
#include "machine/pit.h"
#include "machine/spsc.h"
#include "machine/vga.h"

namespace pc {

// Thrown at an interrupt point once a stop has been requested: the CPU thread leaves
// the program without running the rest of it.
struct Stopped {
  std::string reason;
};

class Machine {
 public:
  struct Config {
    bool soundCard = true;   // without one, the DSP's ports are unanswered
    // Machine time of one port read (an ISA bus cycle).
    Nanos portReadCost = 1000;
  };

  // Called on the CPU thread as a key byte enters the keyboard controller: the byte,
  // the machine time and the number of the interrupt point at which it entered.
  using KeyObserver = std::function<void(uint8_t byte, Nanos time, uint64_t point)>;

  explicit Machine(const Config& config);
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Selector of the BIOS's own handlers.
  static constexpr uint16_t kBiosSelector = 0xF000;
  // BIOS data area: the timer tick count the BIOS's vector 8 keeps.
  static constexpr uint32_t kBiosTickCount = 0x46C;

  Clock& clock() { return clock_; }
  Memory& memory() { return memory_; }
  Bus& bus() { return bus_; }
  Cpu& cpu() { return cpu_; }
  Pic& pic() { return pic_; }
  Pit& pit() { return pit_; }
  Vga& vga() { return vga_; }
  KeyboardController& keyboard() { return keyboard_; }
  Dma& dma() { return dma_; }
  Dsp* dsp() { return dsp_.get(); }

  // --- Set up before the program runs (CPU thread) ------------------------------

  // The pacer the idle path waits on; nullptr (the default): no waiting.
  void setPacer(Pacer* pacer) { pacer_ = pacer; }
  void setKeyObserver(KeyObserver observer) { keyObserver_ = std::move(observer); }

  // Replay: `byte` enters the keyboard controller at interrupt point `point`, which
  // the recording saw at machine time `time`; the idle path does not jump past `time`
  // while the byte waits, so the point is met as it was. Bytes are taken in the order
  // scheduled; call in order of point. The observer hears of them as of posted ones.
  void scheduleKey(uint8_t byte, Nanos time, uint64_t point);

  // --- The CPU thread ---------------------------------------------------------

  // From a clock event (a host's timed action): `byte` enters the keyboard controller
  // at this interrupt point, before the keyboard is serviced there.
  void keyNow(uint8_t byte) { enterKey(byte); }

  // An interrupt point: run every due event, then, with the interrupt flag set,
  // take pending interrupts (each handler runs to its end here).
  void service() {
    streakPort_ = -1;
    interruptPoint();
  }

  // A port read costs one bus cycle. Reads of one port with nothing between them (no
  // other port access, no platform call) are a poll, and a value the poll has read
  // twice in a row and gone on reading is one it goes on for. Before a read, machine
  // time passes to when the port can next show a value other than those, as the
  // device tells (PortDevice::nextNewValue), but never past the next event: a wait for
  // the retrace costs a few reads. (Two polls of one port back to back, with no access
  // between, are seen as one: the second then reads its first values as they come.)
  uint8_t in(uint16_t port);
  void out(uint16_t port, uint8_t value) {
    interruptPoint();
    bus_.out(port, value);
    streakPort_ = -1;
  }
  void outWord(uint16_t port, uint16_t value) {
    interruptPoint();
    bus_.outWord(port, value);
    streakPort_ = -1;
  }

  // The counterpart of HLT: returns once at least one interrupt has been taken; machine
  // time passes from event to event through the idle path. With the interrupt flag
  // clear, or nothing scheduled, nothing could ever wake the processor: that is a Fault.
  void waitForInterrupt();

  // Lets machine time pass for `ns` (interrupts are taken meanwhile when enabled).
  void delay(Nanos ns);

  // Interrupt points passed so far.
  uint64_t points() const { return points_; }

  // --- Any thread ------------------------------------------------------------

  // A byte from the keyboard. Returns false when the queue is full (the byte is lost,
  // as when a keyboard's buffer overflows).
  bool postKey(uint8_t byte);
  void requestStop(std::string reason);

  // Machine time and interrupt points as of the last interrupt point.
  Nanos publishedTime() const { return publishedTime_.load(std::memory_order_relaxed); }
  uint64_t publishedPoints() const { return publishedPoints_.load(std::memory_order_relaxed); }

 private:
  struct ScheduledKey {
    uint8_t byte;
    Nanos time;
    uint64_t point;
  };

  void interruptPoint() {
    ++points_;
    publishedPoints_.store(points_, std::memory_order_relaxed);
    publishedTime_.store(clock_.now(), std::memory_order_relaxed);
    if (attention_.load(std::memory_order_acquire)) attend();
    if (points_ >= nextScheduledPoint_) enterScheduledKeys();
    Nanos now = clock_.now();
    if (now >= clock_.next()) clock_.runDue(now);
    keyboard_.service();
    if (cpu_.interruptFlag() && pic_.hasDispatchable()) dispatch();
  }
  void attend();
  void enterKey(uint8_t byte);
  void enterScheduledKeys();
  void dispatch();
  void installBios();
  // The idle path: lets machine time pass to `t`, through the pacer when there is
  // one, stopping early when something was posted (a key, a stop) or where a
  // scheduled key waits. Runs no events: the caller's next interrupt point does.
  void idleUntil(Nanos t);

  Config config_;
  Clock clock_;
  Memory memory_;
  Bus bus_;
  Cpu cpu_;
  Pic pic_;
  Pit pit_;
  Vga vga_;
  KeyboardController keyboard_;
  Dma dma_;
  std::unique_ptr<Dsp> dsp_;
  Pacer* pacer_ = nullptr;

  uint64_t points_ = 0;
  KeyObserver keyObserver_;
  std::deque<ScheduledKey> scheduled_;
  uint64_t nextScheduledPoint_ = UINT64_MAX;

  // The poll in progress: the port read last (-1: the last access was something
  // else), how many reads it has had, the last two values they returned, and the
  // values the poll is known to go on for.
  int streakPort_ = -1;
  uint64_t streakReads_ = 0;
  uint8_t streakPrevious_ = 0, streakLast_ = 0;
  ByteSet streakSeen_;

  std::atomic<bool> attention_{false};
  std::atomic<bool> stopRequested_{false};
  std::mutex stopMutex_;
  std::string stopReason_;  // guarded by stopMutex_
  SpscQueue<uint8_t, 1024> keys_;
  std::atomic<Nanos> publishedTime_{0};
  std::atomic<uint64_t> publishedPoints_{0};
};

}  // namespace pc
