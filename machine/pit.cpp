// pit.cpp -- 8253/8254 channel 0.
#include "machine/pit.h"

namespace pc {

namespace {
constexpr uint64_t kNanosPerSecond = 1'000'000'000;
}

Pit::Pit(Clock& clock, Pic& pic) : clock_(clock), pic_(pic) {
  slot_ = clock_.add("pit", [this](Nanos due) { onPeriod(due); });
}

void Pit::reset() {
  mode_ = 3;
  access_ = 3;
  lowWritten_ = false;
  latched_ = false;
  readHigh_ = false;
  load(65536);
}

Nanos Pit::periodStart(uint64_t k) const {
  // Exact rational time of period k, rounded down: no drift over long runs.
  unsigned __int128 clocks = static_cast<unsigned __int128>(k) * divisor_;
  return loadedAt_ + static_cast<Nanos>(clocks * kNanosPerSecond / kInputHz);
}

void Pit::load(uint32_t divisor) {
  divisor_ = divisor == 0 ? 65536 : divisor;
  loadedAt_ = clock_.now();
  periods_ = 0;
  counting_ = true;
  clock_.schedule(slot_, periodStart(1));
}

void Pit::onPeriod(Nanos) {
  // OUT rises at the end of every period: one IRQ 0.
  ++periods_;
  pic_.request(0);
  clock_.schedule(slot_, periodStart(periods_ + 1));
}

uint16_t Pit::currentCount() const {
  if (!counting_) return static_cast<uint16_t>(divisor_);
  Nanos now = clock_.now();
  Nanos since = now > loadedAt_ ? now - loadedAt_ : 0;
  uint64_t clocks = static_cast<uint64_t>(static_cast<unsigned __int128>(since) * kInputHz / kNanosPerSecond);
  uint32_t phase = static_cast<uint32_t>(clocks % divisor_);
  uint32_t count;
  if (mode_ == 3) {
    // Two half-periods, each counting down by 2 from the (even) reload value to 2.
    uint32_t even = divisor_ & ~1u;
    uint32_t half = divisor_ / 2;
    uint32_t p = half ? phase % half : 0;
    count = even - 2 * p;
  } else {
    count = divisor_ - phase;  // mode 2: from the divisor down to 1
  }
  return static_cast<uint16_t>(count);  // 65536 reads as 0
}

uint8_t Pit::in(uint16_t port) {
  if (port != kChannel0Port) return 0xFF;
  uint16_t value = latched_ ? latch_ : currentCount();
  uint8_t byte;
  if (access_ == 2) {
    byte = static_cast<uint8_t>(value >> 8);
    latched_ = false;
  } else if (access_ == 1) {
    byte = static_cast<uint8_t>(value);
    latched_ = false;
  } else {
    byte = readHigh_ ? static_cast<uint8_t>(value >> 8) : static_cast<uint8_t>(value);
    if (readHigh_) latched_ = false;  // the latch holds until both bytes are read
    readHigh_ = !readHigh_;
  }
  return byte;
}

void Pit::out(uint16_t port, uint8_t value) {
  if (port == kControlPort) {
    if ((value >> 6) != 0) return;  // channels 1, 2 and read-back: not modelled
    uint8_t access = (value >> 4) & 3;
    if (access == 0) {  // counter latch command
      if (!latched_) {
        latch_ = currentCount();
        latched_ = true;
        readHigh_ = false;
      }
      return;
    }
    access_ = access;
    mode_ = (value >> 1) & 7;
    if (mode_ > 5) mode_ -= 4;  // 6 and 7 are aliases of 2 and 3
    lowWritten_ = false;
    readHigh_ = false;
    latched_ = false;
    // Writing a control word stops the counter until its new count arrives.
    counting_ = false;
    clock_.cancel(slot_);
    return;
  }
  if (port != kChannel0Port) return;
  if (access_ == 3) {
    if (!lowWritten_) {
      pendingLow_ = value;
      lowWritten_ = true;
      return;
    }
    lowWritten_ = false;
    load(pendingLow_ | (uint32_t{value} << 8));
  } else if (access_ == 1) {
    load(value);
  } else {
    load(uint32_t{value} << 8);
  }
}

}  // namespace pc
