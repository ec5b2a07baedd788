// cpu.h -- the processor's interrupt logic: the interrupt flag, the protected-mode
// vector table, and the code that stands behind handler addresses.
//
// grotto's program is native code, so a handler "address" (16-bit selector, 32-bit
// offset) names a callable registered with defineCode(). A vector whose address has
// no code behind it is a fault of the program (the real processor would jump into
// nothing) and is reported as one.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace pc {

struct FarAddress {
  uint16_t selector = 0;
  uint32_t offset = 0;
  friend bool operator==(const FarAddress&, const FarAddress&) = default;
};

// A condition from which the machine cannot go on (the program did what the real
// processor would crash or hang on). Carries a message for the person running it.
class Fault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Cpu {
 public:
  using Code = std::function<void()>;

  // The flag starts set: DOS hands a program control with interrupts enabled.
  bool interruptFlag() const { return interruptFlag_; }
  void setInterruptFlag(bool on) { interruptFlag_ = on; }

  FarAddress vector(uint8_t n) const { return vectors_[n]; }
  void setVector(uint8_t n, FarAddress a) { vectors_[n] = a; }

  void defineCode(FarAddress a, Code code) { code_[key(a)] = std::move(code); }

  // Enters the handler of vector n as the processor does for an interrupt: the flag
  // is saved and cleared, the handler runs to its end, the flag is restored.
  void interrupt(uint8_t n);

  // How many interrupts have been taken; how deep handlers are nested right now.
  uint64_t interruptsTaken() const { return taken_; }
  int depth() const { return depth_; }

 private:
  static uint64_t key(FarAddress a) { return (uint64_t{a.selector} << 32) | a.offset; }

  bool interruptFlag_ = true;
  std::array<FarAddress, 256> vectors_{};
  std::unordered_map<uint64_t, Code> code_;
  uint64_t taken_ = 0;
  int depth_ = 0;
};

}  // namespace pc
