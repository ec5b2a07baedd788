// timer.cpp -- the 60 Hz tick and the programming of the interval timer behind it.
#include "interrupts/timer.h"

#include "core/flight.h"
#include "core/world.h"
#include "display/fader.h"
#include "interrupts/attract.h"
#include "interrupts/pic.h"
#include "sound/sources.h"

// Runs the program's periodic work from interrupt 8. InstallTimer hooks the vector and sets the
// rate; from then on TimerInterrupt does the stepping and leaves its results in the volatile
// globals, which code outside the handler reads.
volatile uint32_t tickCount;
volatile uint32_t secondElapsed;
platform::Vector savedTimerVector;

void SetTimerRate(uint32_t rate) {
  // Rate 60 gives 19886 (0x4DAE), sent as 0xAE, then 0x4D; testing for 0 first avoids a division
  // by zero.
  uint32_t divisor = rate == 0 ? 0 : kPitInputHz / rate;
  platform::PortWriteByte(PIT_CONTROL, PIT_SQUARE_WAVE_0);
  platform::PortWriteByte(PIT_CHANNEL0, static_cast<uint8_t>(divisor & 0xFF));
  platform::PortWriteByte(PIT_CHANNEL0, static_cast<uint8_t>((divisor >> 8) & 0xFF));
}

void InstallTimer(int32_t on) {
  if (static_cast<uint8_t>(on) != 0) {
    savedTimerVector = platform::GetVector(kTimerVector);
    platform::SetVector(kTimerVector, platform::HandlerAddress(TimerInterrupt));
    SetTimerRate(kTickRate);
  } else {
    // The rate is reset while the tick is still hooked, so the old handler returns to its slower
    // pace.
    SetTimerRate(0);
    platform::SetVector(kTimerVector, savedTimerVector);
  }
}

void TimerInterrupt() {
  platform::EnterHandler();
  StepCameras();  // sees the userActive of the tick before
  FlyStep();
  FadeStep();
  UpdateSoundSources();
  // Counting in a local keeps 60 out of tickCount: after 59 it goes straight to 0.
  uint32_t ticks = tickCount + 1;
  if (ticks == kTicksPerMark) {
    ticks = 0;
    secondElapsed = 1;
    PlayerState.framesLastSecond = PlayerState.framesThisSecond;
    PlayerState.framesThisSecond = 0;
  }
  tickCount = ticks;
  platform::PortWriteByte(PIC_COMMAND, PIC_EOI);
  platform::LeaveHandler();
}
