// program_facts.h -- what a host knows of the program it runs, each fact from one
// definition: its timer's tick, the key it quits on and the rate it plays its card at.
//
// The host may not read the program's headers (the layers forbid it); these are the
// values the program writes to the hardware, as a host sees them at the ports.
#pragma once

#include <chrono>
#include <cstdint>

#include "machine/clock.h"
#include "machine/pit.h"

namespace host {

// The divisor the program sets on the timer's channel 0: one tick is 19886 / 1193180 s
// (about 16.67 ms, 60 Hz).
inline constexpr uint64_t kTickDivisor = 19886;

// One tick, rounded up to whole nanoseconds (16,666,388 ns).
inline constexpr std::chrono::nanoseconds kTickLength{
    (kTickDivisor * 1'000'000'000 + pc::Pit::kInputHz - 1) / pc::Pit::kInputHz};

// Machine time of tick T: T periods of the program's timer.
inline pc::Nanos TickTime(uint64_t tick) {
  unsigned __int128 ns = static_cast<unsigned __int128>(tick) * kTickDivisor * 1'000'000'000;
  return static_cast<pc::Nanos>(ns / pc::Pit::kInputHz);
}

// The tick running at machine time t: the last whose time is not after t.
inline uint64_t TickAt(pc::Nanos t) {
  return static_cast<uint64_t>(static_cast<unsigned __int128>(t) * pc::Pit::kInputHz /
                               (kTickDivisor * 1'000'000'000ull));
}

// The make code of Esc, the key the program fades out and quits on.
inline constexpr uint8_t kQuitKey = 0x01;

// The card's time constant the program sets (256 - 1000000 / rate), and the rate it
// gives: 22222 Hz, 8-bit mono.
inline constexpr uint32_t kCardTimeConstant = 211;
inline constexpr uint32_t kCardRateHz = 1'000'000 / (256 - kCardTimeConstant);

}  // namespace host
