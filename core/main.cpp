// main.cpp -- the program's entry: start-up in its fixed order, the frame loop, and
// the shutdown that restores the machine and prints the banner.
#include "core/world.h"
#include "display/vga.h"
#include "interrupts/keyboard.h"
#include "platform/platform.h"
#include "platform/program.h"
#include "render/projection.h"
#include "render/render.h"

#ifndef GROTTO_VERSION
#error "GROTTO_VERSION must be defined by the build"
#endif

namespace {

// The pose every flight starts from: cell (128, 255), facing -y, on the floor.
constexpr int32_t kStartX = 131072;
constexpr int32_t kStartY = 261120;
constexpr int32_t kStartHeading = 1608;
constexpr int32_t kStartHover = 131072;  // 128 units over the floor

void SetStartingValues() {
  PlayerState.framesThisSecond = 0;
  PlayerState.framesLastSecond = 0;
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
}

void SetDrawOffset(int32_t offset) {
  PlayerState.drawOffset = offset;
  PlayerState.drawPage = static_cast<int32_t>(kWindowStart) + offset;
}

bool EscHeld() { return KeyTable[kKeyEsc] >= kKeyHeld; }

// One frame: draw the hidden page, show it at the next retrace, swap pages.
void DrawFrame() {
  RenderView();
  WaitDisplayActive();
  SetDisplayStart(static_cast<uint32_t>(PlayerState.drawOffset));
  WaitRetraceStart();
  SetDrawOffset(kPageBytes - PlayerState.drawOffset);
  PlayerState.framesThisSecond = PlayerState.framesThisSecond + 1;  // no interrupt point inside
}

}  // namespace

int ProgramEntry() {
  InstallKeyboard(1);
  if (!LoadScene()) {
    // Nothing but the keyboard handler is in yet: take it out and give up before
    // the graphics mode, so the message stays readable.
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

  for (;;) {
    if (EscHeld()) break;
    if (PlayerState.frameDue == 0) {
      platform::WaitForInterrupt();
      continue;
    }
    DrawFrame();
    PlayerState.frameDue = 0;
  }

  SetTextMode();
  platform::Print("grotto " GROTTO_VERSION "\n");
  platform::Print("A flight through a cave of voxels, on a PC of its own.\n");
  InstallKeyboard(0);
  return 0;
}
