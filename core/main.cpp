// main.cpp -- the program's entry: start-up in its fixed order, the frame loop, and
// the shutdown that restores the machine and prints the banner.
#include "core/world.h"
#include "display/fader.h"
#include "display/fonts.h"
#include "display/text.h"
#include "display/vga.h"
#include "interrupts/attract.h"
#include "interrupts/keyboard.h"
#include "interrupts/timer.h"
#include "platform/platform.h"
#include "platform/program.h"
#include "render/projection.h"
#include "render/render.h"
#include "sound/driver.h"
#include "sound/mixing.h"
#include "sound/module.h"
#include "sound/sequencer.h"

#ifndef GROTTO_VERSION
#error "GROTTO_VERSION must be defined by the build"
#endif

namespace {

// The pose every flight starts from: cell (128, 255), facing -y, the eye at altitude 0
// (it climbs to 128 units over the floor).
constexpr int32_t kStartX = 131072;
constexpr int32_t kStartY = 261120;
constexpr int32_t kStartHeading = 1608;
constexpr int32_t kStartHover = 131072;  // 128 units over the floor

void SetStartingValues() {
  PlayerState.framesThisSecond = 0;
  PlayerState.framesLastSecond = 0;
  tickCount = 0;
  secondElapsed = 0;
  PlayerState.x = kStartX;
  PlayerState.y = kStartY;
  PlayerState.z = 0;
  PlayerState.heading = kStartHeading;
  PlayerState.forwardSpeed = 0;
  PlayerState.sideSpeed = 0;
  PlayerState.hover = kStartHover;
  ViewPose.x = kStartX;
  ViewPose.y = kStartY;
  ViewPose.z = 0;
  ViewPose.heading = kStartHeading;
  idleTicks = 0;  // the attract mode counts from here
}

void SetDrawOffset(int32_t offset) {
  PlayerState.drawOffset = offset;
  PlayerState.drawPage = static_cast<int32_t>(kWindowStart) + offset;
}

bool EscHeld() { return KeyTable[kKeyEsc] >= kKeyHeld; }

// One frame: draw the hidden page, show it at the next retrace, swap pages.
void DrawFrame() {
  RenderView();
  DrawNumber(1, 368, static_cast<uint32_t>(PlayerState.fps), 3, kAlignLeft);  // bottom left, rows 368..383
  WaitDisplayActive();
  SetDisplayStart(static_cast<uint32_t>(PlayerState.drawOffset));
  WaitRetraceStart();
  SetDrawOffset(kPageBytes - PlayerState.drawOffset);
  PlayerState.framesThisSecond = PlayerState.framesThisSecond + 1;  // no interrupt point inside
}

}  // namespace

int ProgramEntry() {
  InstallKeyboard(1);
  InitSound(1);  // without a card the program runs on silent
  BuildSoundTables();
  if (!LoadModule("gtheme01.dm")) {
    InitSound(0);
    InstallKeyboard(0);
    return 1;
  }
  StartMusic();
  InstallTimer(1);  // from here the tick's work runs on whatever is set up
  if (!LoadFont() || !LoadScene()) {
    // Take out what is in, last in first out, and give up before the graphics
    // mode, so the message stays readable.
    InstallTimer(0);
    InitSound(0);
    InstallKeyboard(0);
    return 1;
  }
  BuildProjectionTables(200, 200, 140, 70);
  SetGraphicsMode();
  ClearScreen();
  SetStartingValues();
  BlackPalette();
  SetDisplayStart(kPageBytes);
  SetDrawOffset(0);
  RenderView();
  SetDisplayStart(0);
  SetDrawOffset(kPageBytes);
  InitCameras();
  attractState = kAttractChosen;  // the first frame step fades the view in from black

  for (;;) {
    if (EscHeld()) break;
    if (PlayerState.frameDue == 0) {
      platform::WaitForInterrupt();
      continue;
    }
    SelectView();
    DrawFrame();
    if (secondElapsed != 0) {
      PlayerState.fps = PlayerState.framesLastSecond;
      secondElapsed = 0;
    }
    StepAttract();
    PlayerState.frameDue = 0;
  }

  // Fade to black and wait for it: only the tick can end the fade.
  FadeToColour(0, 0, 0);
  while (fadeState != kFadeIdle) {
    DrawNumber(0, 0, fadeState, 5, kAlignLeft);  // into the draw page, which is not shown
    platform::WaitForInterrupt();
  }
  InstallTimer(0);
  SetTextMode();
  InitSound(0);
  platform::Print("grotto " GROTTO_VERSION "\n");
  platform::Print("A flight through a cave of voxels, on a PC of its own.\n");
  InstallKeyboard(0);
  return 0;
}
