// timer.h -- the 60 Hz tick: programming channel 0 of the interval timer, installing
// and removing the interrupt-8 handler that runs all simulation, and the frame-rate
// bookkeeping the tick closes once a second.
//
// Each tick runs, in this order: StepCameras (the attract mode), FlyStep (the user's
// flight, which also marks a frame due), FadeStep (a running palette fade), the
// positional sound sources; then it counts toward the 60-tick mark and ends the
// interrupt at the master 8259. The handler never re-enables interrupts and never
// calls the handler it replaced.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// 8253/8254 interval timer, channel 0 (drives IRQ 0, interrupt 8).
inline constexpr uint16_t PIT_CHANNEL0 = 0x40;   // count: low byte, then high byte
inline constexpr uint16_t PIT_CONTROL = 0x43;    // mode/command register
inline constexpr uint8_t PIT_SQUARE_WAVE_0 = 0x36;  // channel 0, low then high, mode 3, binary
inline constexpr uint8_t PIT_LATCH_0 = 0x00;     // latch channel 0's running count
inline constexpr uint32_t kPitInputHz = 1193180;

inline constexpr uint8_t kTimerVector = 8;
inline constexpr uint32_t kTickRate = 60;         // ticks a second
inline constexpr uint32_t kTicksPerMark = 60;     // ticks between frame-rate marks

// Ticks since the last 60-tick mark: 0..59 between ticks.
extern volatile uint32_t tickCount;
// Set to 1 by the tick at every 60-tick mark; the frame loop polls it and clears it.
extern volatile uint32_t secondElapsed;
// The interrupt-8 handler in place when InstallTimer(1) ran.
extern platform::Vector savedTimerVector;

// Programs channel 0 for `rate` ticks a second (divisor 1193180 / rate, remainder
// dropped); rate 0 writes divisor 0, which the timer counts as 65536: the power-on
// 18.2 Hz. Only the low 16 bits of the divisor reach the timer (rates below 19 Hz
// other than 0 lose its high bits).
void SetTimerRate(uint32_t rate);
// on != 0 (its low byte tested): save vector 8, install the tick, then 60 Hz.
// on == 0: the power-on rate first, then the saved vector back.
void InstallTimer(int32_t on);
// The handler of interrupt 8; entered by the interrupt only.
void TimerInterrupt();
