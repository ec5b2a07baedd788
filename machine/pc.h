// pc.h -- the emulated PC: memory, port bus, processor interrupt logic and devices,
// with the interrupt points at which time moves on and interrupts are taken.
//
// All of it runs on the CPU thread. The only ways in from another thread are
// postKey() (bytes from the keyboard, from one thread at a time), requestStop() and
// wake(); they are lock-free toward the CPU thread and picked up at its next
// interrupt point.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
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
    Clock::Mode time = Clock::Mode::Virtual;
    bool soundCard = true;   // without one, the DSP's ports are unanswered
    // Virtual cost of one port read (an ISA bus cycle).
    Nanos portReadCost = 1000;
  };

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

  // --- The CPU thread ---------------------------------------------------------

  // An interrupt point: run every due event, then, with the interrupt flag set,
  // take pending interrupts (each handler runs to its end here).
  void service() {
    if (attention_.load(std::memory_order_acquire)) attend();
    Nanos now = clock_.now();
    if (now >= clock_.next()) clock_.runDue(now);
    keyboard_.service();
    if (cpu_.interruptFlag() && pic_.hasDispatchable()) dispatch();
  }

  uint8_t in(uint16_t port) {
    service();
    uint8_t v = bus_.in(port);
    clock_.advanceBy(config_.portReadCost);
    return v;
  }
  void out(uint16_t port, uint8_t value) {
    service();
    bus_.out(port, value);
  }
  void outWord(uint16_t port, uint16_t value) {
    service();
    bus_.outWord(port, value);
  }

  // The counterpart of HLT: returns once at least one interrupt has been taken.
  // Virtual time jumps from event to event; real time sleeps until the next event or
  // a wake(). With the interrupt flag clear nothing could ever wake the processor:
  // that is a Fault.
  void waitForInterrupt();

  // Lets machine time pass for `ns` (interrupts are taken meanwhile when enabled).
  void delay(Nanos ns);

  // --- Any thread ------------------------------------------------------------

  // A byte from the keyboard. Returns false when the queue is full (the byte is lost,
  // as when a keyboard's buffer overflows).
  bool postKey(uint8_t byte);
  void requestStop(std::string reason);
  void wake();

 private:
  void attend();
  void dispatch();
  void installBios();
  // Real time: sleeps until machine time `until` or a wake(), whichever comes first,
  // and consumes the wake.
  void sleepUntil(Nanos until);

  // Real time, nothing scheduled: the longest sleep between two looks at the clock.
  static constexpr Nanos kIdleSleep = 50'000'000;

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

  std::atomic<bool> attention_{false};
  std::atomic<bool> stopRequested_{false};
  std::string stopReason_;  // guarded by sleepMutex_
  SpscQueue<uint8_t, 1024> keys_;
  std::mutex sleepMutex_;
  std::condition_variable sleepCv_;
  bool woken_ = false;
};

}  // namespace pc
