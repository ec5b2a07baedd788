// world.cpp -- scene tables, PlayerState, ViewPose and the scene loader.
#include "core/world.h"

#include "core/files.h"
#include "platform/platform.h"

uint8_t ScenePalette[kPaletteBytes];
uint8_t ShadeTable[kShadeBytes];
uint8_t FloorColours[kMapBytes];
uint8_t FloorHeights[kMapBytes];
uint8_t CeilingColours[kMapBytes];
uint8_t CeilingHeights[kMapBytes];
uint32_t SceneLoads = 0;

PlayerStateRecord PlayerState;
ViewPoseRecord ViewPose;

namespace {

// One table from one file: open "rb", one read of the table's size, close.
bool LoadTable(const char* name, uint8_t* table, size_t size) {
  platform::File* file = OpenDataFile("SCENE", name);
  if (!file) return false;
  platform::FileRead(table, 1, size, file);
  platform::FileClose(file);
  return true;
}

}  // namespace

bool LoadPalette(const char* name) { return LoadTable(name, ScenePalette, sizeof ScenePalette); }

bool LoadScene() {
  ++SceneLoads;  // a failed load may have filled some tables too
  return LoadPalette("scene1.rgb") &&
         LoadTable("scene1.shd", ShadeTable, sizeof ShadeTable) &&
         LoadTable("scene1.ft", FloorColours, sizeof FloorColours) &&
         LoadTable("scene1.f3d", FloorHeights, sizeof FloorHeights) &&
         LoadTable("scene1.ct", CeilingColours, sizeof CeilingColours) &&
         LoadTable("scene1.c3d", CeilingHeights, sizeof CeilingHeights);
}
